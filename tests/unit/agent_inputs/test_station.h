// A small simulated station in a temporary directory, and a clock tests can set.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/unit/station_keys.h"
#include "platform/clock.h"
#include "platform/station.h"

namespace kvx::testing {

class TestStation {
 public:
  // `platform` win95 or winnt; `bootValue` the BootDir (win95) or SystemRoot (winnt) value,
  // none when empty.
  explicit TestStation(const std::string& platform = "win95",
                       const std::string& bootValue = "C:\\") {
    // The process ID keeps apart test programs that run side by side, and the counter keeps apart
    // the stations of one program. A directory left by an earlier process with the same ID is
    // removed next.
    dir_ = std::filesystem::temp_directory_path() /
           ("kvx_inputs_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "drives" / "C");
    std::filesystem::create_directories(dir_ / "drives" / "D");
    std::filesystem::create_directories(dir_ / "drives" / "F" / "PUBLIC" / "AGENT");
    Write("station.ini",
          "[station]\nplatform=" + platform +
              "\nprogram=F:\\PUBLIC\\AGENT\\KESTA32.EXE\nwindows=C:\\WINDOWS\n"
              "computer=WKS042\n[version]\nmajor=4\nminor=0\nbuild=950\n"
              "[clock]\nnow=1998-03-15 10:30:00\n[drives]\nC=fixed\nD=fixed\nF=remote\n");
    std::string reg = "REGEDIT4\n\n";
    if (!bootValue.empty()) {
      std::string escaped;
      for (char c : bootValue) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
      if (platform == "winnt")
        reg += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
               "\"SystemRoot\"=\"" + escaped + "\"\n";
      else
        reg += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup]\n"
               "\"BootDir\"=\"" + escaped + "\"\n";
    }
    Write("registry.reg", reg);
  }
  ~TestStation() {
    std::error_code ec;
    // A test can leave read-only entries behind, so owner write permission is added before the
    // removal. Passing ec keeps a failed change or removal from throwing.
    for (auto& entry : std::filesystem::recursive_directory_iterator(dir_, ec))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  // Writes a file of the station directory (relative host path).
  void Write(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories((dir_ / relative).parent_path());
    std::ofstream out(dir_ / relative, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Read(const std::string& relative) const {
    // A missing file reads as an empty string; Exists tells it from an empty one.
    std::ifstream in(dir_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(dir_ / relative);
  }

  // Loads the station once; later calls give the same one.
  platform::Station& station() {
    if (!station_) {
      std::string error;
      station_ = platform::LoadStation(dir_.string(), error);
      if (!station_) ADD_FAILURE() << "station did not load: " << error;
      // Fails the test when the station directory holds unknown keys, so that a misspelt setting
      // does not go unnoticed.
      EXPECT_EQ(kvx_test::UnknownStationKeys(dir_.string()), std::vector<std::string>{});
    }
    return *station_;
  }
  // A fresh load, as the next run sees the station.
  platform::Station& Reload() {
    // Ends the old station first, so references to it and objects built on it must not be used
    // afterwards.
    station_.reset();
    return station();
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  std::unique_ptr<platform::Station> station_;
};

// Time stands still until a test writes now, and Sleep returns at once.
class FakeClock : public platform::Clock {
 public:
  int64_t now = 0;
  int32_t offset = 0;
  int64_t Time() override { return now; }
  int32_t UtcOffsetMinutes() override { return offset; }
  uint32_t GetTickCount() override { return 0; }
  void Sleep(uint32_t) override {}
};

}  // namespace kvx::testing
