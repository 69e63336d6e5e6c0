// Stations in temporary folders for the fuzz targets that need one, removed when the program
// ends: a folder whose files a target rewrites and loads for every input (FuzzStation), and a
// station made once from a few files (StationFolder); and patches of a Windows 3.1 station's
// memory taken from an input (MemoryPatches).
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/station.h"

namespace fuzz {

class FuzzStation {
 public:
  explicit FuzzStation(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() /
             ("kvx_" + name + "_" + std::to_string(static_cast<long>(getpid())))) {
    Clear();
  }
  ~FuzzStation() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FuzzStation(const FuzzStation&) = delete;
  FuzzStation& operator=(const FuzzStation&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  void Clear() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    std::filesystem::create_directories(dir_);
  }
  // A file below the station folder ("station.ini", "drives/C/WINDOWS/WIN.INI").
  void Write(const std::string& relative, std::string_view text) const {
    const std::filesystem::path path = dir_ / relative;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void Remove(const std::string& relative) const {
    std::error_code ec;
    std::filesystem::remove(dir_ / relative, ec);
  }
  // Copies a sample station of the source tree into the folder.
  void CopySample(const std::string& sample) const {
    std::error_code ec;
    std::filesystem::copy(std::string(KVX_SOURCE_DIR) + "/stations/" + sample, dir_,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
  }
  std::unique_ptr<platform::Station> Load(std::string* error = nullptr) const {
    std::string why;
    auto station = platform::LoadStation(dir_.string(), why);
    if (error) *error = why;
    return station;
  }

 private:
  std::filesystem::path dir_;
};

// The pieces of an input separated by NUL bytes; a missing piece is empty.
inline std::string_view Piece(std::string_view input, size_t index) {
  for (size_t i = 0; i < index; ++i) {
    const size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return {};
    input.remove_prefix(nul + 1);
  }
  return input.substr(0, input.find('\0'));
}

class StationFolder {
 public:
  // `files`: paths below the station folder and their contents, station.ini among them.
  StationFolder(const char* name, const std::vector<std::pair<std::string, std::string>>& files)
      : folder_(name) {
    for (const auto& [relative, text] : files) folder_.Write(relative, text);
    station_ = folder_.Load();
    if (!station_) __builtin_trap();
  }
  ~StationFolder() { station_.reset(); }
  StationFolder(const StationFolder&) = delete;
  StationFolder& operator=(const StationFolder&) = delete;

  platform::Station& station() { return *station_; }
  const std::filesystem::path& path() const { return folder_.dir(); }

 private:
  FuzzStation folder_;
  std::unique_ptr<platform::Station> station_;
};

// Patches of a Windows 3.1 station's first megabyte, taken from a fuzz input: three bytes of
// linear address, a length, the bytes; at most 16. The memory is as it was once the object
// goes.
class MemoryPatches {
 public:
  MemoryPatches(platform::Win16& w, const uint8_t* data, size_t size) : w_(w) {
    for (size_t i = 0; i + 4 <= size && patches_.size() < 16;) {
      const uint32_t linear = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) & 0xFFFFF;
      size_t n = data[i + 3];
      i += 4;
      n = std::min<size_t>({n, size - i, size_t{0x100000} - linear});
      if (n == 0) continue;
      Patch p{linear, std::vector<uint8_t>(n)};
      if (!Access(linear, p.saved.data(), n, false)) __builtin_trap();
      std::vector<uint8_t> bytes(data + i, data + i + n);
      if (!Access(linear, bytes.data(), n, true)) __builtin_trap();
      patches_.push_back(std::move(p));
      i += n;
    }
  }
  ~MemoryPatches() {
    for (auto it = patches_.rbegin(); it != patches_.rend(); ++it)
      Access(it->linear, it->saved.data(), it->saved.size(), true);
  }
  MemoryPatches(const MemoryPatches&) = delete;
  MemoryPatches& operator=(const MemoryPatches&) = delete;

 private:
  struct Patch {
    uint32_t linear;
    std::vector<uint8_t> saved;
  };
  bool Access(uint32_t linear, void* bytes, size_t n, bool write) {
    const uint16_t selector = w_.MapRealMode(linear, static_cast<uint32_t>(n));
    if (!selector) return false;
    const bool ok = write ? w_.Write({0, selector}, bytes, n) : w_.Read({0, selector}, bytes, n);
    w_.FreeSelector(selector);
    return ok;
  }
  platform::Win16& w_;
  std::vector<Patch> patches_;
};

}  // namespace fuzz
