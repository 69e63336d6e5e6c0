// A small station in a temporary folder, and a way to run one part on it: its report lines
// and its records, decoded, as text.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/unit/station_keys.h"
#include "detect/hardware_registry.h"
#include "framework/data_file_decoder.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/part.h"
#include "framework/report.h"
#include "platform/station.h"
#include "platform/ui.h"

namespace detect2_test {

namespace fs = std::filesystem;

inline const char* kWin95 =
    "[station]\nplatform=win95\nprogram=C:\\KVX\\KESTA32.EXE\nwindows=C:\\WINDOWS\n"
    "[version]\nmajor=4\nminor=0\nbuild=950\n"
    "[clock]\nnow=1998-03-15 10:30:00\n"
    "[drives]\nC=fixed\n";
inline const char* kWinNT =
    "[station]\nplatform=winnt\nprogram=C:\\KVX\\KESTA32.EXE\nwindows=C:\\WINNT\n"
    "[version]\nmajor=4\nminor=0\nbuild=1381\n"
    "[clock]\nnow=1998-03-15 10:30:00\n"
    "[drives]\nC=fixed\n";

struct PartRun {
  std::vector<std::string> lines;
  std::vector<std::string> records;  // "part instance attribute value"
  int detect = 0, display = 0, write = 0;
};

class Detect2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/detect2_test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    kvx::ResetHardwareState();
    kvx::DebugLog::Reset();
  }
  void TearDown() override {
    station_.reset();
    kvx::ResetHardwareState();
    kvx::DebugLog::Reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Writes the station and loads it; `ini` is the whole station.ini, `reg` the registry
  // sections after the REGEDIT4 line. Runs the start-up hardware scan.
  platform::Station& Load(const std::string& ini, const std::string& reg = "") {
    fs::create_directories(dir_ / "drives" / "C" / "WINDOWS");
    std::ofstream(dir_ / "station.ini") << ini;
    std::ofstream(dir_ / "registry.reg") << "REGEDIT4\n\n" << reg;
    std::string error;
    station_ = platform::LoadStation(dir_.string(), error);
    if (!station_) throw std::runtime_error(error);  // reported as the test's failure
    EXPECT_EQ(kvx_test::UnknownStationKeys(dir_.string()), std::vector<std::string>{});
    station_->SetUi(&ui_);
    kvx::EstablishWindowsNT(*station_);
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
    EXPECT_FALSE(s);
    return error;
  }

  PartRun Run(kvx::Part& part) {
    PartRun run;
    run.detect = part.Detect();
    ui_.lines.clear();
    kvx::ReportSink sink(&ui_);
    run.display = part.Display(sink);
    run.lines = ui_.lines;
    const std::string path = "C:\\OUT.DAT";
    station_->files().DeleteFile(path);
    kvx::WriteFileHeader(station_->files(), path, "TEST", 1);
    kvx::InventoryFile file(station_->files(), path);
    file.Open();
    run.write = part.Write(file);
    file.Close();
    std::ifstream in(dir_ / "drives" / "C" / "OUT.DAT", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    kvx::DecodedFile decoded = kvx::DecodeDataFile(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        kvx::DataFileKind::Hardware);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    for (const auto& v : decoded.values) {
      std::ostringstream s;
      s << int(v.partId) << ' ' << int(v.instance) << ' ' << int(v.attribute) << ' ' << v.value;
      run.records.push_back(s.str());
    }
    return run;
  }

  // Turns the debug log on (to the UI's debugger output) for a station whose
  // [environment] has KESTADBG=1; Log() gives the lines since.
  void StartLog() {
    kvx::DebugLog::Start(*station_, nullptr);
    ui_.debug.clear();
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    for (std::string line : ui_.debug) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      out.push_back(line);
    }
    return out;
  }

  fs::path dir_;
  std::unique_ptr<platform::Station> station_;
  platform::RecordingUi ui_;
};

using Lines = std::vector<std::string>;

}  // namespace detect2_test
