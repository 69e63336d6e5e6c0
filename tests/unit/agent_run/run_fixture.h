// A small Windows 95 station in a temporary folder for the run-control tests: the agent at
// C:\KVX\KESTA32.EXE, an inbox at C:\INBOX, the clock fixed, a user logged on.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/unit/station_keys.h"
#include "agent/command_options.h"
#include "agent/relaunch.h"
#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "platform/station.h"
#include "platform/ui.h"

namespace agent_run_test {

namespace fs = std::filesystem;

// Settings are staged in two steps: SetUp only fills the section strings and the folder tree, and
// nothing is parsed until Load. A test can therefore replace or extend rest_ and add files in
// between, but must call Load before it touches station_, which is null until then.
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char templ[] = "/tmp/agent_run_test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    station_section_ =
        "[station]\n"
        "platform=win95\n"
        "program=C:\\KVX\\KESTA32.EXE\n"
        "windows=C:\\WINDOWS\n"
        "computer=WKS042\n";
    rest_ =
        "[version]\nmajor=4\nminor=0\nbuild=950\n"
        "[user]\nlogon=jsmith\n"
        "[clock]\nnow=1998-03-15 10:30:00\nutc_offset=-300\n"
        "[environment]\nKESTADBG=1\n"
        "[drives]\nC=fixed\n";
    registry_ =
        "REGEDIT4\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup]\n"
        "\"BootDir\"=\"C:\\\\\"\n";
    File("KVX/KESTA32.EXE", "MZ");
    Dir("INBOX");
    Dir("WINDOWS");
    // These four settings live outside the fixture object, so without the resets a value left by
    // one test would still hold in the next.
    kvx::DebugLog::Reset();
    kvx::ResetHardwareState();
    kvx::SetSilentFlag(0);
    kvx::Relaunched() = 0;
  }
  void TearDown() override {
    kvx::DebugLog::Reset();
    station_.reset();
    std::error_code ec;
    // Owner rights are added back first, since a folder without them could not be emptied. The
    // error code overloads keep a failed cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path Host(const std::string& path) { return dir_ / "drives" / "C" / path; }
  fs::path File(const std::string& path, const std::string& contents = "") {
    fs::path host = Host(path);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << contents;
    return host;
  }
  void Dir(const std::string& path) { fs::create_directories(Host(path)); }
  static std::string Read(const fs::path& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(Host(path))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Matches the start of a recorded line only, because rfind with position 0 tries no later
  // offset. Text after the given part may differ.
  bool Logged(const std::string& line) const {
    for (const auto& d : ui_.debug) {
      if (d.rfind(line, 0) == 0) return true;
    }
    return false;
  }

  platform::Station& Load() {
    std::ofstream(dir_ / "station.ini") << station_section_ << rest_;
    std::ofstream(dir_ / "registry.reg") << registry_;
    std::string error;
    station_ = platform::LoadStation(dir_.string(), error);
    // Throws because the ASSERT macros need a function returning void, and this one returns a
    // reference.
    if (!station_) throw std::runtime_error(error);
    EXPECT_EQ(kvx_test::UnknownStationKeys(dir_.string()), std::vector<std::string>{});
    station_->SetUi(&ui_);
    kvx::DebugLog::Start(*station_, nullptr);
    kvx::EstablishWindowsNT(*station_);
    return *station_;
  }

  fs::path dir_;
  std::string station_section_, rest_, registry_;
  std::unique_ptr<platform::Station> station_;
  // The station keeps a pointer to this object from Load on. Members are destroyed in reverse
  // order, ui_ before station_, so TearDown frees the station first.
  platform::RecordingUi ui_;
};

}  // namespace agent_run_test
