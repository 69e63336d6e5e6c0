// A small station in a temporary folder, and a run of one part on it: Detect, the report
// lines, the records it writes and the debug log.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/station_keys.h"
#include "detect/cpu_routines.h"
#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/part.h"
#include "framework/report.h"
#include "platform/station.h"
#include "platform/ui.h"

namespace detect1_test {

namespace fs = std::filesystem;

// Both base texts end inside [version], so whatever a test appends has to begin with a section
// header.
inline const char* kWin95 =
    "[station]\nplatform=win95\nprogram=C:\\KVX\\KESTA32.EXE\nwindows=C:\\WINDOWS\n"
    "[version]\nmajor=4\nminor=0\nbuild=950\n";
inline const char* kWinNT =
    "[station]\nplatform=winnt\nprogram=C:\\KVX\\KESTA32.EXE\nwindows=C:\\WINNT\n"
    "[version]\nmajor=4\nminor=0\nbuild=1381\ncsd=Service Pack 3\n";

// Tests drive it in order: Load, build a part on station_, Run, then look at ui_ and Log. A test
// that needs a second station calls TearDown and SetUp itself; ui_ and files_ keep their contents
// across that.
class Detect1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder name over the X characters, so this has to be a writable array.
    char templ[] = "/tmp/detect1_test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    kvx::ResetHardwareState();
    kvx::ResetCpuCloneFlag();
    kvx::DebugLog::Reset();
  }
  void TearDown() override {
    // The log goes first because Load started it on the station that is released next.
    kvx::DebugLog::Reset();
    station_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Loads the station; with `log` the debug log goes to the recording UI. The
  // hardware-registry scan runs as in a hardware collection.
  platform::Station& Load(const std::string& ini, const std::string& reg = "", bool log = false) {
    fs::create_directories(dir_ / "drives" / "C");
    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // LoadStation reads it.
    std::ofstream(dir_ / "station.ini") << ini << (log ? "\n[environment]\nKESTADBG=1\n" : "");
    std::ofstream(dir_ / "registry.reg") << "REGEDIT4\n\n" << reg;
    std::string error;
    station_ = platform::LoadStation(dir_.string(), error);
    if (!station_) {
      ADD_FAILURE() << error;
      // Load returns a reference, so without a station it has nothing to return and must leave by
      // exception.
      throw std::runtime_error(error);
    }
    // Catches a misspelled key in the test's own text, which could otherwise go unnoticed.
    EXPECT_EQ(kvx_test::UnknownStationKeys(dir_.string()), std::vector<std::string>{});
    // Comes before the log starts, so that log lines reach the recording UI.
    station_->SetUi(&ui_);
    if (log) kvx::DebugLog::Start(*station_, nullptr);
    kvx::HardwareRegistryScan(*station_);
    return *station_;
  }

  // The load error of a station that must not load.
  std::string LoadError(const std::string& ini) {
    fs::create_directories(dir_ / "drives" / "C");
    std::ofstream(dir_ / "station.ini") << ini;
    std::ofstream(dir_ / "registry.reg") << "REGEDIT4\n\n";
    std::string error;
    auto s = platform::LoadStation(dir_.string(), error);
    return s ? std::string() : error;
  }

  // Detect, Display and Write: the records as "part.instance.attribute=value".
  std::vector<std::string> Run(kvx::Part& part) {
    EXPECT_EQ(part.Detect(), 1);
    EXPECT_EQ(part.Display(sink_), 1);
    // The counter gives each Run in a test its own output file.
    std::string path = "C:\\OUT" + std::to_string(++files_) + ".DAT";
    {
      kvx::InventoryFile file(station_->files(), path);
      EXPECT_EQ(part.Write(file), 0) << "Write must refuse a file that is not open";
      EXPECT_TRUE(file.Open());
      EXPECT_EQ(part.Write(file), 1);
      file.Close();
    }
    std::ifstream in(platform::StationHostPath(dir_.string(), path), std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> records;
    // A record is a 13-byte header and its value: part at byte 0, instance at 1, attribute at 10,
    // length at 11 and 12, low byte first. "1.1.3=Intel" has length 5 and takes 18 bytes.
    for (size_t at = 0; at + 13 <= b.size();) {
      // The casts keep a byte of 0x80 or more from turning negative where char is signed.
      size_t n = static_cast<uint8_t>(b[at + 11]) | static_cast<uint8_t>(b[at + 12]) << 8;
      records.push_back(std::to_string(static_cast<uint8_t>(b[at])) + "." +
                        std::to_string(static_cast<uint8_t>(b[at + 1])) + "." +
                        std::to_string(static_cast<uint8_t>(b[at + 10])) + "=" +
                        b.substr(at + 13, n));
      at += 13 + n;
    }
    return records;
  }

  // Debug log lines, without their line ends.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (std::string l : ui_.debug) {
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      lines.push_back(l);
    }
    return lines;
  }
  // Compares whole entries, not parts of them.
  bool Logged(const std::string& line) const {
    for (const auto& l : Log())
      if (l == line) return true;
    return false;
  }

  fs::path dir_;
  std::unique_ptr<platform::Station> station_;
  platform::RecordingUi ui_;
  kvx::ReportSink sink_{&ui_};
  int files_ = 0;
};

}  // namespace detect1_test
