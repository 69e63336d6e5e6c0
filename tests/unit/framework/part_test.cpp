/*
 * Checks what parts have in common: how the name is chosen, when a part counts as valid, and which
 * ids have names in the two lookup columns. A minimal subclass stands in for real detectors, and
 * the placeholder parts go through detect, display and write to show that they leave both report
 * and file empty.
 */
#include "framework/part.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_station.h"
#include "framework/inventory_file.h"
#include "framework/report.h"

namespace kvx {
namespace {

// The three operations just report success, so the tests see base class behaviour alone. Corrupt
// overwrites the inherited signature, which callers cannot reach from outside.
class BarePart : public Part {
 public:
  BarePart(uint16_t id, const char* name) : Part(id, name) {}
  int Detect() override { return 1; }
  int Display(ReportSink&) override { return 1; }
  int Write(InventoryFile&) override { return 1; }
  void Corrupt() { signature_ = 0xBEEF; }
};

TEST(Part, NullNameIsMadeFromTheIdAndLongNamesAreCut) {
  EXPECT_STREQ("unknown (part id 9)", BarePart(9, nullptr).Name());
  EXPECT_STREQ("Game Port", BarePart(17, "Game Port").Name());
  std::string longName(100, 'n');
  EXPECT_EQ(std::string(63, 'n'), BarePart(1, longName.c_str()).Name());
}

TEST(Part, IsValidNeedsTheSignatureAndAnIdFrom1To27) {
  struct {
    uint16_t id;
    bool valid;
  } cases[] = {{0, false}, {1, true}, {17, true}, {27, true}, {28, false}, {0xFFFF, false}};
  // IsValid is compared with 0 first, so that a non-zero result other than 1 would still count as
  // true.
  for (auto c : cases) EXPECT_EQ(c.valid, BarePart(c.id, "x").IsValid() != 0) << c.id;
  BarePart corrupted(5, "BIOS");
  corrupted.Corrupt();
  EXPECT_FALSE(corrupted.IsValid());
}

TEST(Part, BothNameColumns) {
  // The columns differ for some ids, such as 2 with "Lan Card" and "LAN Card", so one cannot
  // replace the other.
  struct {
    int id;
    const char* held;
    const char* error;
  } cases[] = {{1, "CPU", "CPU"},
               {2, "Lan Card", "LAN Card"},
               {3, "Net", "Network"},
               {6, "Operating System", "OS"},
               {17, "Game Port", "Gameport"},
               {21, "Logical Drives", "Logical Drive"},
               {22, "Physical Drive", "Physical Drive"},
               {23, "SCSI", "SCSI"}};
  for (auto c : cases) {
    EXPECT_STREQ(c.held, PartName(c.id));
    EXPECT_STREQ(c.error, PartErrorName(c.id));
  }
  // A valid id need not have a name: 8 and 27 pass the range check above but give null in both
  // columns.
  for (int id : {0, 8, 9, 11, 12, 14, 16, 24, 25, 26, 27, 28, -1}) {
    EXPECT_EQ(nullptr, PartName(id)) << id;
    EXPECT_EQ(nullptr, PartErrorName(id)) << id;
  }
}

TEST(Part, PlaceholdersAddNothingAndNeverFail) {
  fake::FakeStation station;
  ReportSink sink(&station.recordingUi);
  InventoryFile file(station.memFiles, "C:\\OUT.NHW");
  ASSERT_TRUE(file.Open());
  for (uint16_t id : {2, 22}) {
    PlaceholderPart part(id);
    EXPECT_TRUE(part.IsValid());
    EXPECT_STREQ(PartName(id), part.Name());
    EXPECT_TRUE(part.Detect());
    EXPECT_TRUE(part.Display(sink));
    EXPECT_TRUE(part.Write(file));
  }
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(station.recordingUi.lines.empty());
  // Opening alone creates the file, so it exists with no bytes in it.
  EXPECT_EQ("", *station.memFiles.Bytes("C:\\OUT.NHW"));
}

}  // namespace
}  // namespace kvx
