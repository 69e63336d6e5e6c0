// CDMIBase against the station's service layer, and against a scripted one that answers with
// bytes of the test's choosing.
#include <cstring>

#include "dmi/dmi_base.h"
#include "dmi_fixture.h"
#include "framework/report.h"

namespace dmi_test {
namespace {

// ComponentID (group 1, which TestSL reads) and a group of an integer, a 5-character string
// and a date.
const std::string kGroups =
    " Start Group Name = \"ID\" Class = \"DMTF|ComponentID|001\" ID = 1\n"
    "  Start Attribute Name = \"Maker\" ID = 1 Type = String(64) Value = \"Tarrant\" End Attribute\n"
    " End Group\n"
    " Start Group Name = \"Three\" Class = \"X|Three|001\" ID = 40\n"
    "  Start Attribute Name = \"N\" ID = 1 Type = Integer Value = 0x01020304 End Attribute\n"
    "  Start Attribute Name = \"S\" ID = 2 Type = DisplayString(8) Value = \"ABCDE\" End Attribute\n"
    "  Start Attribute Name = \"D\" ID = 3 Type = Date Value = \"19970315103000.000000+060\" End Attribute\n"
    " End Group\n";

class ClientTest : public DmiTest {
 protected:
  // The caller's text lands in the [dmi] section, so it can be plain keys without a header. The
  // default component becomes number 2, after the service layer itself.
  platform::Station& LoadLayer(const std::string& dmi, const std::string& mif = PcMif(kGroups)) {
    return Load("[libraries]\nDMIAPI32=yes\n[dmi]\n" + dmi, mif);
  }
  // The client stays in base_ after the call, so a test can go on to ask it for components and
  // groups. The wait is in seconds.
  int Register(platform::Station& station, uint32_t wait = 0) {
    base_ = std::make_unique<kvx::CDMIBase>(station);
    kvx::ReportSink sink(&ui_);
    return base_->Register(sink, wait);
  }
  std::unique_ptr<kvx::CDMIBase> base_;
};

TEST_F(ClientTest, SpecificationLevelDecidesTheRegistration) {
  // Only major level 1 registers. A leading V is skipped, a missing minor number reads as 0, and
  // text without a number gives 0.0. The level itself is logged just as the layer sent it.
  const struct {
    const char* level;
    const char* version;
    int registered;
  } kCases[] = {
      {"1.1", " DMI Service Layer version: 1.1", 1},
      {"V1.10", " DMI Service Layer version: 1.10", 1},
      {"1", " DMI Service Layer version: 1.0", 1},
      {"2.0", " DMI Service Layer version: 2.0", 0},
      {"none", " DMI Service Layer version: 0.0", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    // Gives each case a new folder, station and log; otherwise a line left by an earlier case
    // could satisfy Logged. The framework's own SetUp and TearDown come before the first pair and
    // after the last, so the calls stay balanced.
    TearDown();
    SetUp();
    EXPECT_EQ(c.registered, Register(LoadLayer(std::string("level=") + c.level + "\n")));
    EXPECT_TRUE(Logged(std::string(" DMI Specification Level: ") + c.level));
    EXPECT_TRUE(Logged(c.version));
    // A layer of another level is not asked anything more.
    EXPECT_EQ(c.registered != 0, Logged("\tFound Component 1: DMI Service Layer"));
    EXPECT_TRUE(Logged(std::string("###Leaving CDMIBase::Register - ") +
                       (c.registered ? "TRUE" : "FALSE")));
  }
}

TEST_F(ClientTest, ComponentKindsAndTheFirstOfAKind) {
  // Builds a component with one group per class, numbering the groups from 1.
  auto component = [](const char* name, std::initializer_list<const char*> classes) {
    std::string text = std::string("Start Component Name = \"") + name + "\"\n";
    int id = 1;
    for (const char* c : classes)
      text += std::string(" Start Group Name = \"G\" Class = \"") + c + "\" ID = " +
              std::to_string(id++) + " End Group\n";
    return text + "End Component\n";
  };
  // Components are numbered in file order after the service layer: PC is 2, Both 3, Monitor A 4,
  // Monitor B 5, Lan 6 and Disk 7.
  const std::string mif =
      PcMif(kGroups) +
      component("Both", {"DMTF|Network Adapter 802 Port|001", "DMTF|System BIOS|001"}) +
      component("Monitor A", {"DMTF|ComponentID|001", "X|Additional Informations|001"}) +
      component("Monitor B", {"X|Additional Informations|001"}) +
      component("Lan", {"DMTF|Network Adapter 802 Port|001"}) + component("Disk", {"DMTF|Disk|001"});
  ASSERT_EQ(1, Register(LoadLayer("", mif)));
  std::vector<int> kinds;
  for (const auto& c : base_->Components()) kinds.push_back(c.kind);
  // Both counts as a PC system although its network class is listed first, so the System BIOS
  // class takes precedence over the order of groups. Disk matches no known class and gets 0.
  EXPECT_EQ((std::vector<int>{1, 2, 2, 3, 3, 4, 0}), kinds);
  EXPECT_TRUE(Logged("identified component 3 as PC Systems"));
  EXPECT_TRUE(Logged("identified component 6 as Lan Card"));
  EXPECT_TRUE(Logged("identified component 7 as Unknown"));

  uint32_t id = 0;
  EXPECT_EQ(kvx::DMI_NO_ERROR, base_->GetComponent(&id, kvx::kDmiMonitor));
  // Monitors 4 and 5 share a kind, and the first one is returned. No component has kind 9, so that
  // lookup is an error.
  EXPECT_EQ(4u, id);
  EXPECT_EQ(kvx::DMI_ERROR, base_->GetComponent(&id, 9));
  EXPECT_TRUE(Logged("###Leaving CDMIBase::GetComponent - DMI_ERROR"));
}

TEST_F(ClientTest, RowPacking) {
  ASSERT_EQ(1, Register(LoadLayer("")));
  std::string date = "19970315103000.000000+060";
  // The date has 25 characters and is packed as a field of 28, filled up with zeros.
  date.resize(28, '\0');
  const std::string bytes =
      std::string("\x01\x05\x04\x04\x03\x02\x01\x02\x08\x05" "ABCDE" "\x03\x0B\x1C", 18) + date;
  const std::vector<uint8_t> expected(bytes.begin(), bytes.end());
  ASSERT_EQ(46u, expected.size());

  // A buffer too short for the date keeps the first two records only.
  for (size_t size : {size_t{4096}, size_t{45}}) {
    // At 45 bytes the date record is one byte short. It is dropped whole, not cut, which leaves 7
    // + 8 = 15 bytes in use.
    SCOPED_TRACE(size);
    // The 0xEE filling shows two things: GetGroup zeroes the unused rest of the size it is given,
    // and it writes nothing beyond that size.
    std::vector<uint8_t> buffer(4096, 0xEE);
    ASSERT_EQ(1, base_->GetGroup(2, 40, buffer.data(), size));
    const size_t used = size == 4096 ? 46 : 15;
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + used, buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + used, buffer.begin() + size, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
  }
  EXPECT_TRUE(Logged("\tno room for attribute 3: the rest of the row is left out"));
}

TEST_F(ClientTest, StringsLongerThanALengthByteAreCut) {
  const std::string groups =
      kGroups + " Start Group Name = \"L\" Class = \"X|Long|001\" ID = 41\n"
                "  Start Attribute Name = \"S\" ID = 7 Type = String(400) Value = \"" +
      std::string(300, 'x') + "\" End Attribute\n End Group\n";
  ASSERT_EQ(1, Register(LoadLayer("", PcMif(groups))));
  std::vector<uint8_t> buffer(4096);
  ASSERT_EQ(1, base_->GetGroup(2, 41, buffer.data(), buffer.size()));
  // The length has a single byte, so 300 characters are cut to 255. The text fills bytes 3 to 257,
  // and byte 258 stays zero.
  EXPECT_EQ(255, buffer[2]);
  EXPECT_EQ('x', buffer[3 + 254]);
  EXPECT_EQ(0, buffer[3 + 255]);
}

// Waits run on the fixed station clock: a layer that never answers costs 30 seconds of it per
// command and no real time; /DMIWAIT adds its seconds and three window lines.
TEST_F(ClientTest, WaitsRunOnTheStationClock) {
  const struct {
    const char* dmi;
    uint32_t wait;
    int64_t seconds;  // of station time
    size_t lines;
  } kCases[] = {
      {"", 0, 0, 0},
      {"", 5, 5, 3},
      {"callback=never\n", 0, 4 * 30, 0},  // register, components, attributes, TestSL's row
      {"callback.0x209=never\n", 0, 30, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.dmi) + std::to_string(c.wait));
    TearDown();
    SetUp();
    platform::Station& station = LoadLayer(c.dmi);
    // Only the window lines that Register itself writes are to be counted.
    ui_.lines.clear();
    const int64_t start = station.clock().Time();
    EXPECT_EQ(1, Register(station, c.wait));  // the answers were there all the same
    EXPECT_EQ(c.seconds, station.clock().Time() - start);
    EXPECT_EQ(c.lines, ui_.lines.size());
    if (c.lines) {
      EXPECT_EQ("waiting 5 seconds for DMI Service Layer to initialize...", ui_.lines[1]);
    }
    // Both time-out cases include command 0x209: one silences each callback, the other this
    // command alone. The five-second wait must not be logged as a time-out.
    EXPECT_EQ(c.seconds >= 30, Logged("*** SyncExec: service layer timed out on command 0x209"));
  }
}

TEST_F(ClientTest, RefusedAndFailedCommands) {
  // The keys give codes in hex and the log prints them in decimal, for example 0x1004 as 4100 and
  // 0x208 as 520. The commands are those for registering, listing components, listing attributes
  // and reading the first row; a failure in any of the four makes Register return 0.
  const struct {
    const char* dmi;
    const char* line;
  } kCases[] = {
      {"refuse.0x201=0x1004\n", "error 4100 getting component list"},
      {"refuse.0x100=0x208\n", "*** Illegal DMI LEVEL"},
      {"status.0x209=0x101\n", "error 257 getting attributes for Component 1, Group 1"},
      {"status.0x305=0x100\n", "GetGroup: Error 256 from DmiGetFirstRowCmd"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dmi);
    TearDown();
    SetUp();
    EXPECT_EQ(0, Register(LoadLayer(c.dmi)));
    EXPECT_TRUE(Logged(c.line));
  }
  // A status of 1 fails the listing without its error line.
  TearDown();
  SetUp();
  EXPECT_EQ(0, Register(LoadLayer("status.0x201=1\n")));
  EXPECT_FALSE(Logged("error 1 getting component list"));
}

// The 16-bit client's level check: a 32-bit layer refuses every command.
TEST_F(ClientTest, TheLevelCheckIsTheClientKinds) {
  // A copy of the 32-bit client with one field changed, so the refusal can only come from the
  // level check.
  kvx::DmiClientKind sixteen = kvx::kDmiClient32;
  sixteen.levelCheck = 0x444D4931;
  platform::Station& station = LoadLayer("");
  kvx::CDMIBase base(station, sixteen);
  kvx::ReportSink sink(&ui_);
  EXPECT_EQ(0, base.Register(sink, 0));
  // 520 is 0x208, the code that the refused registration above also reports as an illegal level.
  EXPECT_TRUE(Logged("### SyncExec returning error: 520"));
  EXPECT_TRUE(Logged("unable to register with service layer (rc: 520)"));
  EXPECT_TRUE(Logged("*** Illegal DMI LEVEL"));
}

// ---- a layer that answers what the test wants ----------------------------------------------

// Well-formed answers for every command, which a case then spoils in one place.
void GoodAnswer(ScriptedLayer::Call& call) {
  std::span<uint8_t> b = call.confirm;
  // A command without a confirm buffer gets no data, and its count is left as it was.
  if (b.empty()) return;
  uint32_t count = 1;
  switch (call.command) {
    case 0x100: {
      Put32(b.data(), 16);
      // PutCounted returns the offset after the string it wrote. The level takes bytes 16 to 22,
      // so 23 is stored as the offset of the next string and read back for it.
      Put32(b.data() + 4, PutCounted(b, 16, "1.1"));
      PutCounted(b, Get(b, 4), "Scripted");
      Put32(b.data() + 8, 7);
      break;
    }
    case 0x201: {  // component 1 with a System BIOS class (still kind 1), component 2 "PC"
      count = 2;
      // Two records of 28 bytes come first, so the texts start at 56. For component 1 the name SL
      // ends at 62, its class list of one 8-byte entry starts there, and the class string follows
      // at 70. That string ends at 94, where the name PC goes.
      uint32_t at = 56;
      for (uint32_t i = 0; i < 2; ++i) {
        Put32(b.data() + 28 * i, i + 1);
        Put32(b.data() + 28 * i + 8, at);
        at = PutCounted(b, at, i ? "PC" : "SL");
        Put32(b.data() + 28 * i + 12, 1);
        Put32(b.data() + 28 * i + 16, at);
        Put32(b.data() + at, 1);
        Put32(b.data() + at + 4, at + 8);
        at = PutCounted(b, at + 8, "DMTF|System BIOS|001");
      }
      break;
    }
    case 0x204:
      Put32(b.data() + 8, 28);
      PutCounted(b, 28, "DMTF|ComponentID|001");
      break;
    case 0x209:
      Put32(b.data(), 1);
      Put32(b.data() + 4, 28);
      PutCounted(b, 28, "Manufacturer");
      break;
    case 0x305:
      // One record of 16 bytes starts at 16, so its string can follow at 32. The record's third
      // word is the type, the same 8 that the packed row carries for a string.
      Put32(b.data() + 12, 1);
      Put32(b.data() + 16 + 4, 1);
      Put32(b.data() + 16 + 8, 8);
      Put32(b.data() + 16 + 12, 32);
      PutCounted(b, 32, "Tarrant");
      break;
  }
  // The number of entries goes into the command block, not the confirm buffer.
  Put32(call.block + 40, count);
}

TEST_F(ClientTest, AnswersOutsideTheConfirmBufferFailTheCommand) {
  // The numbers fit a confirm buffer of 8192 bytes. A level text at 20 with length 8173 ends one
  // byte too far. A class entry at 8188 has its second word at 8192, just outside. The length
  // 0xFFFFFFF0 added to 36 would wrap to 20 in 32 bits and look valid, so the range check must not
  // rely on such a sum.
  const struct {
    const char* what;
    uint32_t command;
    size_t at;       // the word of the confirm buffer that is spoilt
    uint32_t value;
    const char* line;
  } kCases[] = {
      {"level offset past the end", 0x100, 0, 9000, "offset 9000"},
      {"level length past the end", 0x100, 16, 8173, "offset 20"},
      {"more components than fit", 0x201, ~size_t{0}, 1000, "offset 0"},
      {"a name at the very end", 0x201, 8, 8190, "offset 8190"},
      {"a class list at the very end", 0x201, 28 + 16, 8188, "offset 8192"},
      {"more row records than fit", 0x305, 12, 600, "offset 16"},
      {"a value string past the end", 0x305, 32, 0xFFFFFFF0, "offset 36"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    auto layer = std::make_shared<ScriptedLayer>();
    layer->answer = [&](ScriptedLayer::Call& call) {
      // The answer is made whole first and then one word is spoilt, so the commands before the
      // chosen one succeed and Register gets as far as the case needs.
      GoodAnswer(call);
      if (call.command != c.command) return;
      // This value of at stands for the count in the command block, which has no place in the
      // confirm buffer.
      if (c.at == ~size_t{0})
        Put32(call.block + 40, c.value);  // the confirm count
      else
        Put32(call.confirm.data() + c.at, c.value);
    };
    EXPECT_EQ(0, Register(Scripted(layer)));
    EXPECT_TRUE(Logged("*** DMI answer outside the confirm buffer (command 0x" +
                       std::string(c.command == 0x100 ? "100" : c.command == 0x201 ? "201" : "305") +
                       ", " + c.line + ")"));
  }
}

TEST_F(ClientTest, ScriptedLayerAnswersWellFormed) {
  auto layer = std::make_shared<ScriptedLayer>();
  layer->answer = GoodAnswer;
  ASSERT_EQ(1, Register(Scripted(layer)));
  ASSERT_EQ(2u, base_->Components().size());
  // Its System BIOS class would make any other component a PC system; component 1 stays the
  // service layer.
  EXPECT_EQ(kvx::kDmiServiceLayer, base_->Components()[0].kind);  // whatever its classes
  EXPECT_EQ(kvx::kDmiPcSystem, base_->Components()[1].kind);
  // The exact list also fixes the order and shows that nothing else is asked. Classes arrive with
  // the component list, so 0x204 is not needed here.
  EXPECT_EQ((std::vector<uint32_t>{0x100, 0x201, 0x209, 0x305}), layer->commands);
}

}  // namespace
}  // namespace dmi_test
