// A small station with a DMI service layer in a temporary folder, the log on the window's
// debugger output, and a way to put a scripted service layer in the station's place.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dmi/dmi_base.h"
#include "framework/data_file_decoder.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "platform/address_space.h"
#include "platform/dmi.h"
#include "platform/station.h"
#include "platform/ui.h"
#include "tests/unit/forwarding_station.h"

namespace dmi_test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

inline const char* kStation =
    "[station]\nplatform=win95\nprogram=C:\\KVX\\KESTA32.EXE\nwindows=C:\\WINDOWS\n"
    "[clock]\nnow=1998-03-15 10:30:00\n"
    "[drives]\nC=fixed\n"
    "[environment]\nKESTADBG=1\n";

// A PC system component (its System BIOS group makes it one) around `groups`.
inline std::string PcMif(const std::string& groups) {
  return "Start Component\n Name = \"PC\"\n"
         " Start Group Name = \"BIOS\" Class = \"DMTF|System BIOS|001\" ID = 4\n"
         "  Start Attribute Name = \"Index\" ID = 1 Type = Integer Value = 1 End Attribute\n"
         " End Group\n" +
         groups + "End Component\n";
}

// A service layer of the test's own: each command's answer is written by `answer` into the
// confirm buffer, which it gets whole, whatever it writes there.
class ScriptedLayer : public platform::DmiLibrary {
 public:
  struct Call {
    uint32_t command;
    std::span<uint8_t> confirm;  // empty without one
    uint8_t* block;
  };
  std::function<void(Call&)> answer;
  std::vector<uint32_t> commands;
  bool HasExport(std::string_view name) override { return name == "DmiInvoke"; }
  uint32_t DmiInvoke(std::span<uint8_t, platform::kDmiCommandBlockSize> block) override {
    auto word = [&](size_t at) {
      return static_cast<uint32_t>(block[at]) | static_cast<uint32_t>(block[at + 1]) << 8 |
             static_cast<uint32_t>(block[at + 2]) << 16 | static_cast<uint32_t>(block[at + 3]) << 24;
    };
    Call call{word(4), {}, block.data()};
    commands.push_back(call.command);
    if (uint8_t* c = platform::AddressSpace::Find(word(32), word(28))) call.confirm = {c, word(28)};
    if (answer) answer(call);
    if (call.command == 0x100) callback_ = platform::AddressSpace::FindCallback(word(64));
    if (callback_) callback_(0);  // at once: the flag was cleared before the call
    return 0;
  }

 private:
  platform::Callback32 callback_ = nullptr;
};

inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// A counted string at `at`; the offset after it.
inline uint32_t PutCounted(std::span<uint8_t> b, uint32_t at, const std::string& s) {
  Put32(b.data() + at, static_cast<uint32_t>(s.size()));
  std::copy(s.begin(), s.end(), b.begin() + at + 4);
  return at + 4 + static_cast<uint32_t>(s.size());
}

class Libraries : public platform::Libraries {
 public:
  std::shared_ptr<platform::Library> layer;
  std::shared_ptr<platform::Library> LoadLibrary(std::string_view name) override {
    return name == "DMIAPI32.DLL" ? layer : nullptr;
  }
};

// The loaded station, with the scripted layer as its only library.
class ScriptedStation : public kvx_test::ForwardingStation {
 public:
  ScriptedStation(platform::Station& base, std::shared_ptr<platform::Library> layer)
      : ForwardingStation(base) {
    libraries_.layer = std::move(layer);
  }
  platform::Libraries& libraries() override { return libraries_; }

 private:
  Libraries libraries_;
};

class DmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/dmi_test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    kvx::DebugLog::Reset();
    ui_.debug.clear();
    ui_.lines.clear();
  }
  void TearDown() override {
    scripted_.reset();
    station_.reset();
    kvx::DebugLog::Reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Loads the station: `extra` after the base station.ini, `mif` as its dmi.mif (none when
  // empty). The log starts on the window's debugger output.
  platform::Station& Load(const std::string& extra, const std::string& mif = "") {
    fs::create_directories(dir_ / "drives" / "C");
    std::ofstream(dir_ / "station.ini") << kStation << extra;
    if (!mif.empty()) std::ofstream(dir_ / "dmi.mif") << mif;
    std::string error;
    station_ = platform::LoadStation(dir_.string(), error);
    if (!station_) throw std::runtime_error(error);
    station_->SetUi(&ui_);
    kvx::DebugLog::Start(*station_, nullptr);
    return *station_;
  }
  std::string LoadError(const std::string& extra, const std::string& mif) {
    fs::create_directories(dir_ / "drives" / "C");
    std::ofstream(dir_ / "station.ini") << kStation << extra;
    std::ofstream(dir_ / "dmi.mif") << mif;
    std::string error;
    EXPECT_FALSE(platform::LoadStation(dir_.string(), error));
    return error;
  }
  // A station whose layer is `layer`.
  platform::Station& Scripted(std::shared_ptr<platform::Library> layer) {
    Load("");
    scripted_ = std::make_unique<ScriptedStation>(*station_, std::move(layer));
    return *scripted_;
  }

  Lines Log() const {
    Lines out;
    for (std::string line : ui_.debug) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  bool Logged(const std::string& line) const {
    Lines log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  void ClearLog() { ui_.debug.clear(); }

  // The value records of a file on C:, as "part.instance.attribute=value".
  Lines Records(const std::string& name) {
    std::ifstream in(dir_ / "drives" / "C" / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    kvx::DecodedFile decoded = kvx::DecodeDataFile(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        kvx::DataFileKind::Hardware);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    Lines out;
    for (const auto& v : decoded.values)
      out.push_back(std::to_string(v.partId) + "." + std::to_string(v.instance) + "." +
                    std::to_string(v.attribute) + "=" + v.value);
    return out;
  }

  fs::path dir_;
  std::unique_ptr<platform::Station> station_;
  std::unique_ptr<ScriptedStation> scripted_;
  platform::RecordingUi ui_;
};

}  // namespace dmi_test
