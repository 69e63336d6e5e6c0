// A working copy of a sample station in a temporary folder, loaded with a recording window and
// the hardware-registry scan done, as the agent has it before any detector runs.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "platform/station.h"
#include "platform/ui.h"

namespace automation_test {

namespace fs = std::filesystem;

class StationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/automation_test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    kvx::ResetHardwareState();
    kvx::DebugLog::Reset();
  }
  void TearDown() override {
    station_.reset();
    kvx::ResetHardwareState();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The sample `name`, with `extra` appended to its station.ini (a [mpr] section, say) and
  // each `replace` pair applied to it first.
  platform::Station& Load(const std::string& name, const std::string& extra = "",
                          std::vector<std::pair<std::string, std::string>> replace = {}) {
    fs::copy(fs::path(KVX_SOURCE_DIR) / "stations" / name, dir_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ifstream in(dir_ / "station.ini");
    std::string ini((std::istreambuf_iterator<char>(in)), {});
    for (const auto& [from, to] : replace) {
      const size_t at = ini.find(from);
      if (at == std::string::npos) throw std::runtime_error("no " + from + " in station.ini");
      ini.replace(at, from.size(), to);
    }
    std::ofstream(dir_ / "station.ini", std::ios::trunc) << ini << "\n" << extra;
    std::string error;
    station_ = platform::LoadStation(dir_.string(), error);
    if (!station_) throw std::runtime_error(error);
    station_->SetUi(&ui_);
    kvx::EstablishWindowsNT(*station_);
    kvx::HardwareRegistryScan(*station_);
    return *station_;
  }

  fs::path dir_;
  std::unique_ptr<platform::Station> station_;
  platform::RecordingUi ui_;
};

}  // namespace automation_test
