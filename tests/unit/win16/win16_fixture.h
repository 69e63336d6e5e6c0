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
#include "win16/lanman.h"
#include "win16/netware.h"

namespace win16_test {

namespace fs = std::filesystem;

// Every service of `base`; a test overrides those it watches or replaces.
class ForwardingStation : public platform::Station {
 public:
  explicit ForwardingStation(platform::Station& base) : base_(base) {}
  platform::Registry& registry() override { return base_.registry(); }
  platform::Files& files() override { return base_.files(); }
  platform::Profile& profile() override { return base_.profile(); }
  platform::System& system() override { return base_.system(); }
  platform::Clock& clock() override { return base_.clock(); }
  platform::Processor& processor() override { return base_.processor(); }
  platform::Ports& ports() override { return base_.ports(); }
  platform::DeviceIo& devices() override { return base_.devices(); }
  platform::Network& network() override { return base_.network(); }
  platform::Libraries& libraries() override { return base_.libraries(); }
  platform::Ui& ui() override { return base_.ui(); }
  platform::Win16* win16() override { return base_.win16(); }
  void SetUi(platform::Ui* ui) override { base_.SetUi(ui); }

 protected:
  platform::Station& base_;
};

class Win16Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/win16_test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    kvx::DebugLog::Reset();
    kvx::win16::ResetNetWare();
    kvx::win16::ResetNdis();
  }
  void TearDown() override {
    kvx::DebugLog::Reset();
    station_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // station.ini: a win31 station with the agent at F:\AGENT\KESTA16.EXE, and `extra`.
  void Ini(const std::string& extra) {
    Write("station.ini",
          "[station]\nplatform=win31\nprogram=F:\\AGENT\\KESTA16.EXE\nwindows=C:\\WINDOWS\n"
          "[clock]\nnow=1998-03-16 09:15:00\n[environment]\nKESTADBG=1\n[drives]\nC=fixed\n" +
              extra);
  }
  void Write(const std::string& relative, const std::string& text) {
    fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string Read(const std::string& relative) {
    std::ifstream in(dir_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  platform::Station& Load() {
    std::string error;
    station_ = platform::LoadStation(dir_.string(), error);
    EXPECT_NE(station_, nullptr) << error;
    if (!station_) throw std::runtime_error(error);
    station_->SetUi(&ui_);
    kvx::DebugLog::Start(*station_, nullptr);
    return *station_;
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (const auto& d : ui_.debug) lines.push_back(d.substr(0, d.find('\n')));
    return lines;
  }

  fs::path dir_;
  platform::RecordingUi ui_;
  std::unique_ptr<platform::Station> station_;
};

}  // namespace win16_test
