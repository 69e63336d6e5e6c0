/*
 * Drives the BackBone with made-up parts on a fake station and checks the order in which parts are
 * built, detected, displayed and written, and where a failure stops the run. g_behaviour says by
 * id how a part will act and must be filled before BuildPartList, because the factory copies the
 * entry into the part. Parts note each call in g_calls, and the log lines are read back from the
 * fake station, so a test can compare what was done with what was logged. ProcessDetectList, which
 * turns categories into detect flags and mask bits, is tested without a BackBone.
 */
#include "framework/backbone.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_station.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"

namespace kvx {
namespace {

// What the test parts do, by id, and what they were asked to do.
struct Behaviour {
  // What the calls return: 1 is success and 0 the failure that has to stop the run.
  int detect = 1, display = 1, write = 1;
  uint16_t reportedId = 0;  // 0: the id it was made for
};
// An id without an entry gets a part that succeeds in everything.
std::map<int, Behaviour> g_behaviour;
std::vector<std::string> g_calls;
std::vector<Part*> g_invalidParts;  // left alone by the BackBone; freed by the test

class TestPart : public Part {
 public:
  TestPart(uint16_t id, Behaviour b) : Part(id, PartName(id)), b_(b) {}
  int Detect() override {
    // Noted before the result is returned, so a call that fails is in the list as well.
    g_calls.push_back(std::string("detect ") + Name());
    return b_.detect;
  }
  int Display(ReportSink& sink) override {
    g_calls.push_back(std::string("display ") + Name());
    sink.AddLine("%s Information:", Name());
    return b_.display;
  }
  int Write(InventoryFile& file) override {
    g_calls.push_back(std::string("write ") + Name());
    if (!file.IsOpen()) return 0;
    // The value is written even when the part is set to fail, so a failing Write leaves a record
    // in the file. A failure of the file itself counts as the part's failure too.
    return file.PutValue(static_cast<uint8_t>(partId_), 1, 1, Name()) && b_.write;
  }
  // Spoils the mark by which a part is known as valid, so that a test can have a part go bad after
  // the BackBone has taken it.
  void Corrupt() { signature_ = 0; }

 private:
  Behaviour b_;
};

std::unique_ptr<Part> TestFactory(int id, platform::Station&) {
  // count is asked first because operator[] alone would add an entry for each id looked up.
  Behaviour b = g_behaviour.count(id) ? g_behaviour[id] : Behaviour{};
  if (id == 13 || id == 23) return nullptr;  // no detector in this build
  auto part = std::make_unique<TestPart>(b.reportedId ? b.reportedId : id, b);
  // The pointer is noted before ownership passes on. The BackBone does not delete invalid parts,
  // so TearDown has to.
  if (!part->IsValid()) g_invalidParts.push_back(part.get());
  return part;
}

class BackBoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_behaviour.clear();
    g_calls.clear();
    station.fakeSystem.environment["KESTADBG"] = "1";
    DebugLog::Start(station, nullptr);
  }
  void TearDown() override {
    DebugLog::Reset();
    // A test's BackBone is a local of the test body and is gone by now, so no list still points to
    // these parts.
    for (Part* p : g_invalidParts) delete p;
    g_invalidParts.clear();
  }
  // The log lines, without their line ends.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    for (const std::string& d : station.recordingUi.debug)
      lines.push_back(d.substr(0, d.size() - 2));
    return lines;
  }
  // Builds a list with just these ids switched on. The ids are indexes, so the order in which a
  // test names them is lost.
  DetectList Only(std::initializer_list<int> ids) {
    DetectList list{};
    for (int id : ids) list[id] = 1;
    return list;
  }
  fake::FakeStation station;
};

TEST(ProcessDetectList, CategoriesToFlagsAndMaskBits) {
  // Flags and mask bits do not match one to one: memory sets the single flag 10 but six bits, and
  // DMI sets bit 63 and no flag at all.
  struct {
    const char* what;
    int category;  // the only one collected
    std::vector<int> flags;
    uint64_t bits;
  } cases[] = {
      {"system", kCatSystem, {4}, 1ull << 4},
      {"environment", kCatEnvironment, {15, 16}, 1ull << 15 | 1ull << 16},
      {"network", kCatNetwork, {2, 3}, 1ull << 2 | 1ull << 3},
      {"memory", kCatMemory, {10}, 0x5F00},  // bits 8, 9, 10, 11, 12, 14
      {"ports", kCatPort, {17, 19, 20}, 1ull << 17 | 1ull << 19 | 1ull << 20},
      {"drives", kCatDiskDrive, {21, 22}, 1ull << 21 | 1ull << 22},
      {"processor", kCatCpu, {1}, 1ull << 1},
      {"DMI", kCatDmi, {}, 1ull << 63},
  };
  for (const auto& c : cases) {
    CategorySelection sel;
    // Each category is set here, on or off, because a fresh selection collects by default.
    for (int k = 0; k < kCategoryCount; ++k) sel.configured[k] = k == c.category;
    DetectList list;
    // Old values must not survive; a flag left at 7 would show in the comparison of the whole
    // list.
    list.fill(7);       // made fresh
    uint64_t mask = 1;  // bit 0 set by the caller stays
    ASSERT_TRUE(ProcessDetectList(sel, list, mask));
    DetectList want{};
    for (int id : c.flags) want[id] = 1;
    EXPECT_EQ(want, list) << c.what;
    EXPECT_EQ(1 | c.bits, mask) << c.what;
  }
}

TEST(ProcessDetectList, DefaultsOptionsKeywordsAndCustom) {
  CategorySelection sel;
  DetectList list;
  uint64_t mask = 1;
  ProcessDetectList(sel, list, mask);
  // Bit 0 is the caller's own from the line that sets the mask to 1; the other bits come from the
  // default selection.
  EXPECT_EQ(0x8000000000FFFFFFull, mask);  // bits 0..23 and DMI
  for (int id : {1, 2, 3, 4, 5, 6, 7, 10, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23})
    EXPECT_EQ(1u, list[id]) << id;

  // Ports are switched off by an option and drives by the configuration. Either one is enough to
  // clear the flags and keep the bits out of the mask.
  sel.disabled[kCatPort] = true;          // /PORT
  sel.configured[kCatDiskDrive] = false;  // CollectDiskDrive=FALSE
  sel.custom = true;
  // The function adds to the mask it is given, so bits of the first call would otherwise still be
  // there.
  mask = 1;
  ProcessDetectList(sel, list, mask);
  for (int id : {17, 19, 20, 21, 22}) EXPECT_EQ(0u, list[id]) << id;
  EXPECT_EQ(0u, mask & (1ull << 17 | 1ull << 19 | 1ull << 20 | 1ull << 21 | 1ull << 22));
  // The custom selection shows up as bit 27.
  EXPECT_NE(0u, mask & 1ull << 27);
}

TEST_F(BackBoneTest, PartsRunInAscendingIdAndMissingDetectorsAreSkipped) {
  BackBone bb(station, TestFactory);
  // The ids are given out of order to show that the parts still run in ascending order. For 13 the
  // factory returns null, which is not an error: the build succeeds and no call or log line
  // mentions that id.
  ASSERT_TRUE(bb.BuildPartList(Only({21, 17, 1, 13, 2})));
  ASSERT_TRUE(bb.DetectAll());
  ReportSink sink(&station.recordingUi);
  ASSERT_TRUE(bb.WriteAll(sink));
  std::vector<std::string> want = {
      "detect CPU",  "detect Lan Card",  "detect Game Port",  "detect Logical Drives",
      "display CPU", "display Lan Card", "display Game Port", "display Logical Drives"};
  EXPECT_EQ(want, g_calls);
  EXPECT_EQ((std::vector<std::string>{
                "Entering DetectAll", "calling detect for 'CPU'", "finished detecting 'CPU'",
                "calling detect for 'Lan Card'", "finished detecting 'Lan Card'",
                "calling detect for 'Game Port'", "finished detecting 'Game Port'",
                "calling detect for 'Logical Drives'", "finished detecting 'Logical Drives'",
                "Entering BackBone::WriteAll (to display)", "calling Write (display) for 'CPU'",
                "finished writing 'CPU'", "calling Write (display) for 'Lan Card'",
                "finished writing 'Lan Card'", "calling Write (display) for 'Game Port'",
                "finished writing 'Game Port'", "calling Write (display) for 'Logical Drives'",
                "finished writing 'Logical Drives'", "finished BackBone::WriteAll (to display)"}),
            Log());
}

TEST_F(BackBoneTest, EmptyListSucceedsWithoutCallingAnything) {
  BackBone bb(station, TestFactory);
  ASSERT_TRUE(bb.BuildPartList(DetectList{}));
  EXPECT_TRUE(bb.DetectAll());
  // Without a user interface the sink has nowhere to show a line, which does no harm here since no
  // part adds one.
  ReportSink sink(nullptr);
  EXPECT_TRUE(bb.WriteAll(sink));
  EXPECT_TRUE(bb.WriteAll("C:\\INBOX\\PL1.NHW"));
  EXPECT_TRUE(g_calls.empty());
  // The file is created even when there is no part to write, and it stays empty.
  EXPECT_EQ("", *station.memFiles.Bytes("C:\\INBOX\\PL1.NHW"));
}

TEST_F(BackBoneTest, AnInvalidPartStopsTheBuild) {
  g_behaviour[5].reportedId = 30;  // the BIOS part comes out with an id out of range
  BackBone bb(station, TestFactory);
  // 1 is built, 5 comes out invalid, and 6 and 17 are not built any more. The invalid part stays
  // in its slot, which is why ValidateAll fails afterwards.
  EXPECT_FALSE(bb.BuildPartList(Only({1, 5, 6, 17})));
  EXPECT_EQ((std::vector<std::string>{"Error adding BIOS part to backbone"}), Log());
  EXPECT_FALSE(bb.ValidateAll());
  int present = 0;
  // The walk also passes empty slots, so a null pointer does not mean the end; Done does.
  for (Part* p = bb.First(); !bb.Done(); p = bb.Next()) present += p != nullptr;
  EXPECT_EQ(2, present);  // CPU and the invalid one; nothing after it
  // Detection can still be called after a failed build. It runs the CPU part and stops when it
  // comes to the invalid one, without calling it.
  EXPECT_FALSE(bb.DetectAll());
  EXPECT_EQ("invalid part found in DetectAll()", Log().back());
  EXPECT_EQ((std::vector<std::string>{"detect CPU"}), g_calls);
}

TEST_F(BackBoneTest, ErrorNamesUseTheSecondColumn) {
  // These names differ from those in the other log lines: 'Lan Card' there is "LAN Card" here, and
  // 'Logical Drives' is "Logical Drive". Both spellings have to be kept.
  for (auto [id, name] : std::vector<std::pair<int, std::string>>{
           {2, "LAN Card"}, {6, "OS"}, {17, "Gameport"}, {21, "Logical Drive"}}) {
    g_behaviour.clear();
    g_behaviour[id].reportedId = 0xFFFF;
    // The log goes on through the loop, so it is emptied to leave just this id's message.
    station.recordingUi.debug.clear();
    BackBone bb(station, TestFactory);
    EXPECT_FALSE(bb.BuildPartList(Only({id})));
    EXPECT_EQ((std::vector<std::string>{"Error adding " + name + " part to backbone"}), Log());
  }
}

TEST_F(BackBoneTest, DetectStopsAtTheFirstFailure) {
  g_behaviour[3].detect = 0;
  BackBone bb(station, TestFactory);
  ASSERT_TRUE(bb.BuildPartList(Only({1, 3, 4})));
  EXPECT_FALSE(bb.DetectAll());
  // The System part, id 4, comes after the failing one and is not called.
  EXPECT_EQ((std::vector<std::string>{"detect CPU", "detect Net"}), g_calls);
  std::vector<std::string> log = Log();
  // Guards the index below: with fewer than two lines, size() - 2 would wrap round to a huge
  // number.
  ASSERT_GE(log.size(), 2u);
  // The line saying that detection finished is logged for the failing part too, before the error.
  EXPECT_EQ("finished detecting 'Net'", log[log.size() - 2]);
  EXPECT_EQ("**** Error in Detect()", log.back());
}

TEST_F(BackBoneTest, DisplayStopsAtTheFirstFailure) {
  g_behaviour[1].display = 0;
  BackBone bb(station, TestFactory);
  ASSERT_TRUE(bb.BuildPartList(Only({1, 3})));
  ReportSink sink(&station.recordingUi);
  EXPECT_FALSE(bb.WriteAll(sink));
  EXPECT_EQ((std::vector<std::string>{"display CPU"}), g_calls);
  std::vector<std::string> log = Log();
  EXPECT_EQ("  *** error writing part 'CPU'", log[log.size() - 2]);
  // The closing line follows even after an error, whereas a failed DetectAll ends with its error
  // line.
  EXPECT_EQ("finished BackBone::WriteAll (to display)", log.back());
}

TEST_F(BackBoneTest, FileWriteStopsAtTheFirstFailureAndClosesTheFile) {
  g_behaviour[4].write = 0;
  BackBone bb(station, TestFactory);
  ASSERT_TRUE(bb.BuildPartList(Only({1, 4, 5})));
  EXPECT_FALSE(bb.WriteAll("C:\\INBOX\\PL1.NHW"));
  EXPECT_EQ((std::vector<std::string>{"write CPU", "write System"}), g_calls);
  // The error stands before the lines about closing, so the file is closed on the way out of a
  // failed write as well.
  EXPECT_EQ(
      (std::vector<std::string>{
          "Entering BackBone::WriteAll (to file C:\\INBOX\\PL1.NHW)", "Created datafile OK",
          "Opened file OK", "calling Write (file) for 'CPU'", "finished writing 'CPU'",
          "calling Write (file) for 'System'", "finished writing 'System'", "*** error Write()",
          "About to close file", "closed file OK", "finished BackBone::WriteAll (to file)"}),
      Log());
}

TEST_F(BackBoneTest, FileOpenAndCloseFailures) {
  BackBone bb(station, TestFactory);
  ASSERT_TRUE(bb.BuildPartList(Only({1})));
  // The fault is tied to this path, which is why the second half of the test uses another file.
  station.memFiles.faults.failOpen.insert("C:\\INBOX\\PL1.NHW");
  EXPECT_FALSE(bb.WriteAll("C:\\INBOX\\PL1.NHW"));
  EXPECT_EQ("Error opening file", Log().back());
  // The file is opened before the first part is asked to write, so a failed open reaches no part.
  EXPECT_TRUE(g_calls.empty());

  station.memFiles.faults.failClose = true;
  station.recordingUi.debug.clear();
  // The part writes without error, yet the result is false because the close failed.
  EXPECT_FALSE(bb.WriteAll("C:\\INBOX\\PL2.NHW"));
  std::vector<std::string> log = Log();
  EXPECT_EQ("error closing file", log[log.size() - 2]);
}

TEST_F(BackBoneTest, SetPartAndTheCursor) {
  // No factory is needed when the parts are set by hand.
  BackBone bb(station, nullptr);
  EXPECT_TRUE(bb.SetPart(new TestPart(7, {}), 7));
  // Slots run from 0 to 27, so 28 is the first number refused.
  EXPECT_FALSE(bb.SetPart(new TestPart(7, {}), 28));  // no such slot
  std::vector<int> seen;
  int steps = 0;
  for (Part* p = bb.First(); !bb.Done(); p = bb.Next()) {
    ++steps;
    if (p) seen.push_back(p->PartId());
  }
  // Each slot counts as a step, the 27 empty ones included.
  EXPECT_EQ(28, steps);
  EXPECT_EQ(std::vector<int>{7}, seen);
  // Going on past the end is allowed: it gives null and the walk stays done.
  EXPECT_EQ(nullptr, bb.Next());
  EXPECT_TRUE(bb.Done());
}

TEST_F(BackBoneTest, DestructionDeletesValidPartsOnly) {
  // Static because a member function of a local class cannot use an ordinary local variable of the
  // test. It is set to 0 below since it would keep its value if the test ran twice in one process.
  static int destroyed;
  struct Counted : TestPart {
    using TestPart::TestPart;
    ~Counted() override { ++destroyed; }
  };
  destroyed = 0;
  // The pointer is kept outside the BackBone's scope, because the test has to delete this part
  // itself.
  auto* corrupted = new Counted(5, {});
  {
    BackBone bb(station, nullptr);
    bb.SetPart(new Counted(4, {}), 4);
    bb.SetPart(corrupted, 5);
    // Spoiled after it was set, so the destructor is what meets the invalid part at the end of
    // this block.
    corrupted->Corrupt();
  }
  // One is the part in slot 4. The spoiled part is deleted after this check, so it cannot add to
  // the count.
  EXPECT_EQ(1, destroyed);
  delete corrupted;
}

}  // namespace
}  // namespace kvx
