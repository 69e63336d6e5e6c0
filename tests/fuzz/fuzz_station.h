// A station in a temporary folder, made once for the fuzz targets that need a whole station
// and removed when the program ends.
#pragma once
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

}  // namespace fuzz
