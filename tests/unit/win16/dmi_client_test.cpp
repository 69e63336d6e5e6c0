// The DMI client of the 16-bit agent against a service layer of the test's own, which answers
// only when the agent yields to it: the library it asks for, the level check of every block,
// the default search alone, and the status without an entry point.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dmi/dmi_base.h"
#include "framework/report.h"
#include "platform/address_space.h"
#include "platform/dmi.h"
#include "win16/dmi_client.h"
#include "win16_fixture.h"

namespace win16_test {
namespace {

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Takes each command, writes its (empty) answer, and keeps the response for later: another
// task of the 16-bit system, which runs when the agent yields.
class LaterLayer : public platform::DmiLibrary {
 public:
  bool HasExport(std::string_view name) override { return name == "DmiInvoke"; }
  uint32_t DmiInvoke(std::span<uint8_t, platform::kDmiCommandBlockSize> span) override {
    uint8_t* block = span.data();
    levels.insert(Get32(block));
    const uint32_t command = Get32(block + 4);
    commands.push_back(command);
    uint8_t* confirm = platform::AddressSpace::Find(Get32(block + 32), Get32(block + 28));
    if (command == 0x100 && confirm) {
      callback = platform::AddressSpace::FindCallback(Get32(block + 64));
      Put32(confirm + 0, 16);  // the level text
      Put32(confirm + 16, 3);
      std::memcpy(confirm + 20, "1.1", 3);
      Put32(confirm + 4, 32);  // the implementation text
      Put32(confirm + 32, 4);
      std::memcpy(confirm + 36, "Test", 4);
      Put32(confirm + 8, 7);   // the management handle
    }
    pending = callback != nullptr;
    return 0;
  }
  std::set<uint32_t> levels;
  std::vector<uint32_t> commands;
  platform::Callback32 callback = nullptr;
  bool pending = false;
};

// The station's Windows calls, with Yield letting the layer answer every third time.
class YieldingWin16 : public ForwardingWin16 {
 public:
  YieldingWin16(platform::Win16& base, LaterLayer* layer) : ForwardingWin16(base), layer_(layer) {}
  void Yield() override {
    ++yields;
    if (layer_ && layer_->pending && yields % 3 == 0) {
      layer_->pending = false;
      layer_->callback(0);
    }
  }
  int yields = 0;

 private:
  LaterLayer* layer_;
};

class LayerLibraries : public platform::Libraries {
 public:
  std::shared_ptr<platform::Library> layer;
  std::vector<std::string> asked;
  std::shared_ptr<platform::Library> LoadLibrary(std::string_view name) override {
    asked.emplace_back(name);
    return name == "DMIAPI.DLL" ? layer : nullptr;
  }
};

class LayerStation : public ForwardingStation {
 public:
  LayerStation(platform::Station& base, std::shared_ptr<LaterLayer> layer)
      : ForwardingStation(base), win16_(*base.win16(), layer.get()) {
    libraries_.layer = std::move(layer);
  }
  platform::Libraries& libraries() override { return libraries_; }
  platform::Win16* win16() override { return &win16_; }

  LayerLibraries libraries_;
  YieldingWin16 win16_;
};

class DmiClient16Test : public Win16Fixture {};

TEST_F(DmiClient16Test, SpeaksToDmiapiWithItsLevelCheckAndYieldsUntilTheAnswer) {
  Ini("");
  auto layer = std::make_shared<LaterLayer>();
  LayerStation station(Load(), layer);
  kvx::ReportSink sink(nullptr);
  {
    kvx::CDMIBase base(station, kvx::win16::kDmiClient16);
    EXPECT_EQ(base.Register(sink, 0), 1);
    EXPECT_EQ(base.Unregister(), 1);
  }
  EXPECT_EQ(station.libraries_.asked, (std::vector<std::string>{"DMIAPI.DLL"}));
  EXPECT_EQ(layer->levels, (std::set<uint32_t>{0x444D4931}));
  EXPECT_EQ(layer->commands, (std::vector<uint32_t>{0x100, 0x201, 0x209, 0x305, 0x101}));
  // Each answer came after three yields; none of the waits timed out.
  EXPECT_EQ(station.win16_.yields, 3 * 5);
  for (const std::string& line : Log()) EXPECT_EQ(line.find("timed out"), std::string::npos) << line;
}

// Only SyncExec yields: the wait of TestSL keeps the window alive by its messages, so a close
// request made before it is handled while it waits.
TEST_F(DmiClient16Test, TestSLDispatchesTheWindowMessagesWhileItWaits) {
  Ini("");
  auto layer = std::make_shared<LaterLayer>();
  LayerStation station(Load(), layer);
  int closes = 0;
  ui_.SetCloseHandler([](void* count) { ++*static_cast<int*>(count); }, &closes);
  kvx::CDMIBase base(station, kvx::win16::kDmiClient16);
  ui_.closeRequests = 1;
  EXPECT_EQ(base.TestSL(2), 0);  // not registered: the group read fails
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(station.win16_.yields, 0);
}

TEST_F(DmiClient16Test, OnlyTheDefaultSearchAndNoEntryPoint) {
  Ini("");
  std::string ini = Read("station.ini");
  ini.replace(ini.find("KESTADBG=1\n"), 11, "KESTADBG=1\nWIN32DMIPATH=C:\\DMI\nDMISVAPATH=C:\\DMI\n");
  Write("station.ini", ini);
  LayerStation station(Load(), nullptr);
  kvx::ReportSink sink(nullptr);
  kvx::CDMIBase base(station, kvx::win16::kDmiClient16);
  EXPECT_EQ(base.Register(sink, 0), 0);
  EXPECT_EQ(station.libraries_.asked, (std::vector<std::string>{"DMIAPI.DLL"}));
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "unable to load service layer DLL from default"), log.end());
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("env. var"), std::string::npos) << line;
    EXPECT_EQ(line.find("alternate path"), std::string::npos) << line;
  }
  EXPECT_EQ(base.Unregister(), 0);
  EXPECT_EQ(base.LastStatus(), 0x3000);
}

}  // namespace
}  // namespace win16_test
