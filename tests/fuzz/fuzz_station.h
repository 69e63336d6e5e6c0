// A station in a temporary folder, made once for the fuzz targets that need a whole station
// and removed when the program ends.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/station.h"

namespace fuzz {

class StationFolder {
 public:
  // `files`: paths below the station folder and their contents, station.ini among them.
  StationFolder(const char* name, const std::vector<std::pair<std::string, std::string>>& files)
      : path_(std::filesystem::temp_directory_path() /
              (std::string(name) + "_" + std::to_string(static_cast<long>(getpid())))) {
    std::filesystem::remove_all(path_);
    for (const auto& [relative, text] : files) {
      const std::filesystem::path p = path_ / relative;
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << text;
    }
    std::string error;
    station_ = platform::LoadStation(path_.string(), error);
    if (!station_) __builtin_trap();
  }
  ~StationFolder() {
    station_.reset();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  StationFolder(const StationFolder&) = delete;
  StationFolder& operator=(const StationFolder&) = delete;

  platform::Station& station() { return *station_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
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
