// A station made in a temporary directory from a few texts, for the platform tests.
#pragma once
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/station.h"

namespace platform_test {

// Owns one temporary directory: the constructor makes it and the destructor removes it. A test
// writes its files first and then calls Load(), as often as it likes; each call gives a separate
// Station on the same directory.
class TempStation {
 public:
  TempStation() {
    static int counter = 0;
    // The process id keeps test programs that run side by side apart, the counter keeps the
    // stations within one program apart. A directory left by an earlier process with the same id
    // is cleared first.
    dir_ = std::filesystem::temp_directory_path() /
           ("kvx-platform-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TempStation() {
    std::error_code ec;
    // A test may have taken permissions away from a file or folder, which could stop remove_all,
    // so the owner's rights are added back first. The error codes keep these calls from throwing
    // inside a destructor.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ec)) {
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(dir_, ec);
  }
  // A copy would remove the same directory a second time.
  TempStation(const TempStation&) = delete;
  TempStation& operator=(const TempStation&) = delete;

  std::string dir() const { return dir_.string(); }

  // Writes a file below the station directory ("station.ini", "drives/C/X.TXT").
  void Write(const std::string& relative, const std::string& text) const {
    auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps CR LF as given. The stream is a temporary and closes at the end of the
    // statement, so the file is complete when Write returns.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(dir_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(dir_ / relative);
  }

  // station.ini with the given extra sections after a minimal [station].
  void Ini(const std::string& extra = "", const std::string& platform = "win95") const {
    Write("station.ini", "[station]\nplatform=" + platform +
                             "\nprogram=C:\\AGENT\\KESTA32.EXE\nwindows=C:\\WINDOWS\n" + extra);
  }

  std::unique_ptr<platform::Station> Load() const {
    std::string error;
    auto station = platform::LoadStation(dir(), error);
    // Set on failure alone: after a successful load it still holds the text of an earlier failure.
    // It is mutable because Load() is const.
    if (!station) last_error = error;
    return station;
  }
  mutable std::string last_error;

 private:
  std::filesystem::path dir_;
};

// A station file read whole through the station, or "(missing)".
inline std::string ReadAll(platform::Files& files, const std::string& path,
                           const char* mode = "rb") {
  auto in = files.Open(path, mode);
  if (!in) return "(missing)";
  std::string text;
  char buf[256];
  size_t n;
  while ((n = in->Read(buf, 1, sizeof buf)) > 0) text.append(buf, n);
  return text;
}

inline bool WriteAll(platform::Files& files, const std::string& path, const std::string& text,
                     const char* mode = "wb") {
  auto out = files.Open(path, mode);
  if (!out) return false;
  bool ok = out->Write(text.data(), 1, text.size()) == text.size();
  // Close() stands first so that it runs after a short write as well.
  return out->Close() == 0 && ok;
}

}  // namespace platform_test
