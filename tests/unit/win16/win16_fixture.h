// A Windows 3.1 station in a temporary folder for the 16-bit agent's tests: a small station
// written from a few texts, the debug log going to a recording window.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/debug_log.h"
#include "platform/station.h"
#include "platform/ui.h"
#include "platform/win16.h"
#include "tests/unit/forwarding_station.h"
#include "win16/lanman.h"
#include "win16/netware.h"

namespace win16_test {

namespace fs = std::filesystem;

using kvx_test::ForwardingStation;

// The station's Windows 3.1 calls, each handed on; a test's own class overrides the ones it
// watches.
class ForwardingWin16 : public platform::Win16 {
 public:
  // Only a reference is kept, so the station's own object must outlive this one.
  explicit ForwardingWin16(platform::Win16& base) : base_(base) {}
  uint16_t MapRealMode(uint32_t linear, uint32_t length) override { return base_.MapRealMode(linear, length); }
  bool FreeSelector(uint16_t selector) override { return base_.FreeSelector(selector); }
  bool Read(platform::dos::FarPointer at, void* out, size_t n) override { return base_.Read(at, out, n); }
  bool Write(platform::dos::FarPointer at, const void* in, size_t n) override { return base_.Write(at, in, n); }
  uint32_t GlobalDosAlloc(uint32_t bytes) override { return base_.GlobalDosAlloc(bytes); }
  uint16_t GlobalDosFree(uint16_t selector) override { return base_.GlobalDosFree(selector); }
  uint16_t GlobalAlloc(uint32_t bytes) override { return base_.GlobalAlloc(bytes); }
  void GlobalFree(uint16_t selector) override { base_.GlobalFree(selector); }
  bool SimulateRealModeInterrupt(uint8_t n, platform::dos::RegisterBlock& r) override {
    return base_.SimulateRealModeInterrupt(n, r);
  }
  void Interrupt(uint8_t n, platform::dos::RegisterBlock& r) override { base_.Interrupt(n, r); }
  platform::dos::FarPointer GetDOSEnvironment() override { return base_.GetDOSEnvironment(); }
  uint16_t GetDriveType(int drive) override { return base_.GetDriveType(drive); }
  int16_t OpenDevice(std::string_view name) override { return base_.OpenDevice(name); }
  int16_t CloseDevice(int16_t handle) override { return base_.CloseDevice(handle); }
  void Yield() override { base_.Yield(); }

 protected:
  platform::Win16& base_;
};

// A test calls Ini and Write, then Load, and then reads the log with Log. Load may be called again
// after the files have changed; it replaces the station, while the recorded window output goes on
// growing for the whole test.
class Win16Fixture : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, which is why the name is a writable array. The resets clear
  // state that is kept outside the fixture and would otherwise carry over from an earlier test in
  // the same process.
  void SetUp() override {
    char templ[] = "/tmp/win16_test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    kvx::DebugLog::Reset();
    kvx::win16::ResetNetWare();
    kvx::win16::ResetNdis();
  }
  // The log was started on the station, so it is reset before the station goes; the station goes
  // before its folder. The error code keeps a failed removal from throwing during teardown.
  void TearDown() override {
    kvx::DebugLog::Reset();
    station_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // station.ini: a win31 station with the agent at F:\AGENT\KESTA16.EXE, and `extra`.
  void Ini(const std::string& extra) {
    // The extra text lands after the [drives] section, so it should open with a section header of
    // its own.
    Write("station.ini",
          "[station]\nplatform=win31\nprogram=F:\\AGENT\\KESTA16.EXE\nwindows=C:\\WINDOWS\n"
          "[clock]\nnow=1998-03-16 09:15:00\n[environment]\nKESTADBG=1\n[drives]\nC=fixed\n" +
              extra);
  }
  // Replaces an existing file and creates missing folders. Binary mode keeps \r\n and a bare \n as
  // given, and the temporary stream is closed by the end of the statement, so the text can be read
  // at once.
  void Write(const std::string& relative, const std::string& text) {
    fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, just as an empty file does.
  std::string Read(const std::string& relative) {
    std::ifstream in(dir_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Throws when loading fails, because a function that returns a reference cannot use the ASSERT
  // macros and has no station to hand back.
  platform::Station& Load() {
    std::string error;
    station_ = platform::LoadStation(dir_.string(), error);
    EXPECT_NE(station_, nullptr) << error;
    if (!station_) throw std::runtime_error(error);
    station_->SetUi(&ui_);
    // Started only after the window is set, so that the log lines reach the recording window.
    kvx::DebugLog::Start(*station_, nullptr);
    return *station_;
  }
  // Cuts each entry at its first line feed; an entry without one is kept whole.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (const auto& d : ui_.debug) lines.push_back(d.substr(0, d.find('\n')));
    return lines;
  }

  fs::path dir_;
  platform::RecordingUi ui_;
  // Declared last and therefore destroyed first: the station holds a pointer to ui_.
  std::unique_ptr<platform::Station> station_;
};

}  // namespace win16_test
