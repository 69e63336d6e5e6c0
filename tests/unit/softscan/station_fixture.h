// A small station built in a temporary folder for the scan and system-file tests.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/unit/station_keys.h"
#include "framework/report.h"
#include "platform/station.h"
#include "platform/ui.h"

namespace softscan_test {

namespace fs = std::filesystem;

// The casts to unsigned keep a byte such as 0x86 from being sign-extended where char is signed:
// the bytes 00 86 give 0x8600. The caller must make sure that both bytes exist.
inline uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
inline uint32_t U32(const std::string& b, size_t at) {
  // The upper half is widened before the shift, because a 16-bit value would be promoted to a
  // signed int and could overflow.
  return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

class StationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed: mkdtemp fills in the X characters in place.
    char templ[] = "/tmp/softscan_test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    // SetUp only prepares text. Tests append to or replace these strings, and the changes count
    // only if made before Load.
    ini_ =
        "[station]\n"
        "platform=win95\n"
        "program=C:\\KVX\\KESTA32.EXE\n"
        "current=C:\\KVX\n"
        "windows=C:\\WINDOWS\n"
        "[version]\nmajor=4\nminor=0\nbuild=950\n"
        "[clock]\nnow=1998-03-15 10:30:00\nutc_offset=-300\n";
    drives_ = "[drives]\nC=fixed\nF=remote\n";
    registry_ =
        "REGEDIT4\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup]\n"
        "\"BootDir\"=\"C:\\\\\"\n";
    extra_.clear();
  }
  void TearDown() override {
    // The station goes first, while its folder and the ui_ object it points to still exist.
    station_.reset();
    std::error_code ec;
    // The form with an error code does not throw, so a failed cleanup cannot end the test run.
    fs::remove_all(dir_, ec);
  }

  // A host file of the station's drive `letter`: File('C', "WINDOWS/WIN.INI", "...").
  fs::path File(char letter, const std::string& path, const std::string& contents = "") {
    fs::path host = dir_ / "drives" / std::string(1, letter) / path;
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << contents;
    return host;
  }
  fs::path Dir(char letter, const std::string& path) {
    fs::path host = dir_ / "drives" / std::string(1, letter) / path;
    fs::create_directories(host);
    return host;
  }
  // Sets the last-write time of a host file, in seconds since 1970 (UTC).
  static void SetTime(const fs::path& host, int64_t unixSeconds) {
    using namespace std::chrono;
    auto sys = system_clock::time_point(seconds(unixSeconds));
    fs::last_write_time(host, fs::file_time_type::clock::from_sys(sys));
  }
  static std::string Read(const fs::path& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  platform::Station& Load() {
    fs::create_directories(dir_ / "drives" / "C" / "KVX");
    fs::create_directories(dir_ / "drives" / "F" / "INBOX");  // data files, off the fixed drives
    // The three parts are joined in this order, so a section that a test appends to ini_ comes
    // before the drives and one in extra_ comes last.
    std::ofstream(dir_ / "station.ini") << ini_ << drives_ << extra_;
    std::ofstream(dir_ / "registry.reg") << registry_;
    std::string error;
    station_ = platform::LoadStation(dir_.string(), error);
    EXPECT_TRUE(station_) << error;
    // The expectation above records a failure but lets the code go on. With no station there is
    // nothing to return a reference to, so the exception ends the test.
    if (!station_) throw std::runtime_error(error);
    EXPECT_EQ(kvx_test::UnknownStationKeys(dir_.string()), std::vector<std::string>{});
    station_->SetUi(&ui_);
    return *station_;
  }

  fs::path dir_;
  std::string ini_, drives_, registry_, extra_;
  std::unique_ptr<platform::Station> station_;
  platform::RecordingUi ui_;
  // Points at ui_, so it must stay declared after it.
  kvx::ReportSink sink_{&ui_};
};

}  // namespace softscan_test
