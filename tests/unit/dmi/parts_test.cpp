// The DMI parts from packed rows: how each kind parses, shows and writes them.
#include "dmi/dmi_inv.h"
#include "dmi/dmi_part.h"
#include "dmi_fixture.h"
#include "framework/report.h"

namespace dmi_test {
namespace {

// One attribute record before packing. The length is not kept here, because Packed takes it from
// the bytes.
struct Rec {
  uint8_t id, type;
  std::vector<uint8_t> bytes;
};
// The value is stored low byte first: 128 becomes 80 00 00 00. It goes through an unsigned type so
// that shifting a negative number gives its plain bit pattern, FF FF FF FF for -1. Another type
// code with the same bytes lets a test show that the code, and not the bytes, decides how a value
// is read.
Rec Int(uint8_t id, int32_t v, uint8_t type = 5) {
  const auto u = static_cast<uint32_t>(v);
  return {id, type, {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)}};
}
// No zero byte is added at the end; the record's length alone says where the text stops.
Rec Text(uint8_t id, const std::string& s, uint8_t type = 8) { return {id, type, {s.begin(), s.end()}}; }
// A date fills 28 bytes whatever its text, with zeros behind it. The text must not be longer than
// that, or the copy would run past the vector.
Rec Date(uint8_t id, const std::string& s) {
  Rec r{id, 11, std::vector<uint8_t>(28, 0)};
  std::copy(s.begin(), s.end(), r.bytes.begin());
  return r;
}
// A 64-bit value is the low half followed by the high half, each low byte first. Wide(5, 1, 5, 2)
// is therefore 05 00 00 00 01 00 00 00, shown by the BIOS part as 100000005 in hexadecimal.
Rec Wide(uint8_t id, uint32_t high, uint32_t low, uint8_t type = 6) {
  Rec r = Int(id, static_cast<int32_t>(low), type);
  for (int i = 0; i < 4; ++i) r.bytes.push_back(uint8_t(high >> (8 * i)));
  return r;
}

// Lays out the records as the parts read them: id, type, length, then the value. The length is a
// single byte, so a value here may have at most 255 bytes.
std::vector<uint8_t> Packed(const std::vector<Rec>& records) {
  std::vector<uint8_t> b;
  for (const Rec& r : records) {
    b.push_back(r.id);
    b.push_back(r.type);
    b.push_back(static_cast<uint8_t>(r.bytes.size()));
    b.insert(b.end(), r.bytes.begin(), r.bytes.end());
  }
  // The zeros behind the last record stand for the unused rest of a buffer, where a parser meets
  // id 0 and length 0. Records that came to more than 4096 bytes would be cut here.
  b.resize(4096);
  return b;
}

// What one run of a part gave: the lines from Display and the records read back from the file that
// Write filled.
struct Shown {
  Lines lines, records;
};

// Takes a part through its whole life: packed rows are parsed, displayed into the recorded lines,
// written to a file and read back. The parts are given a plain pointer to base_, which stays its
// owner.
class PartsTest : public DmiTest {
 protected:
  void SetUp() override {
    DmiTest::SetUp();
    // The station has to be loaded first, because the base on the next line is built from it.
    Load("");
    base_ = std::make_unique<kvx::CDMIBase>(*station_);
  }
  void TearDown() override {
    // The base was built from the station, so it goes before the fixture's own teardown.
    base_.reset();
    DmiTest::TearDown();
  }
  std::unique_ptr<kvx::CDMIPart> Part(int type) { return kvx::CreateDmiPart(type, base_.get()); }

  // Parses, displays and writes one part and returns both results. It can be called several times
  // in a test, so what an earlier run left behind is cleared first.
  Shown Run(kvx::CDMIPart& part, const std::vector<Rec>& records) {
    std::vector<uint8_t> buffer = Packed(records);
    part.Parse(buffer.data(), buffer.size());
    Shown shown;
    // Lines of an earlier run would otherwise stand in front of this part's lines.
    ui_.lines.clear();
    kvx::ReportSink sink(&ui_);
    EXPECT_EQ(1, part.Display(sink));
    shown.lines = ui_.lines;
    const std::string path = "C:\\OUT.NDH";
    // Each run uses the same path, so the old file goes first and the records read back are this
    // run's own.
    station_->files().DeleteFile(path);
    // The header is written before the file is opened for records, which is the order the part's
    // Write relies on here.
    kvx::WriteFileHeader(station_->files(), path, "TEST", kvx::kDmiCollectMask);
    kvx::InventoryFile file(station_->files(), path);
    file.Open();
    EXPECT_EQ(1, part.Write(file));
    // Closed before the records are read back through the fixture.
    file.Close();
    shown.records = Records("OUT.NDH");
    return shown;
  }
  Shown Run(int type, const std::vector<Rec>& records) {
    auto part = Part(type);
    return Run(*part, records);
  }

  std::unique_ptr<kvx::CDMIBase> base_;
};

// The value texts of the generic part (System BIOS: labels with "%s" and "%ld") and of the
// processor part, which writes 64-bit values in decimal and dates with four digits.
TEST_F(PartsTest, ValueTexts) {
  // Each case is one record, so one line and at most one record come out. The two can differ: a
  // size of -1 is shown as -1 KB but written as 4294967295, the unsigned reading of the same 32
  // bits, and the unit is left out of the record. A null record means that the line is shown and
  // nothing is written.
  const struct {
    int type;
    Rec rec;
    const char* line;
    const char* record;
  } kCases[] = {
      {3, Wide(5, 0, 255), "BIOS 1 Start Address.............. FF", "5.1.5=FF"},
      {3, Wide(5, 1, 5, 2), "BIOS 1 Start Address.............. 100000005", "5.1.5=100000005"},
      {4, Wide(6, 0, 255), "Processor 1 Speed................. 255", "1.1.2=255"},
      {4, Wide(6, 1, 5), "Processor 1 Speed................. 5", "1.1.2=100000005"},
      {3, Date(8, "19970315103000.000000+060"), "BIOS 1 Date....................... 03/15/97", "5.1.2=03/15/97"},
      {4, Date(4, "19970315"), "Processor 1 Version............... 03/15/1997", "1.1.6=03/15/1997"},
      {3, Date(8, "1997"), "BIOS 1 Date....................... ", nullptr},  // a short date ends early
      {3, Int(4, 128), "BIOS 1 Size....................... 128 KB", "5.1.4=128"},
      {3, Int(4, -1, 1), "BIOS 1 Size....................... -1 KB", "5.1.4=4294967295"},
      {3, Text(2, "Award  ", 7), "BIOS 1 Manufacturer............... Award  ", "5.1.1=Award  "},
      // A value of the other kind than its label asks for is shown as what it is.
      {3, Int(2, 42), "BIOS 1 Manufacturer............... 42", "5.1.1=42"},
      {3, Text(4, "big"), "BIOS 1 Size....................... big KB", "5.1.4=big"},
      {4, Int(3, 2), "Processor 1 Family................ Unknown", "1.1.5=Unknown"},
      {4, Int(3, 11), "Processor 1 Family................ Pentium Family", "1.1.5=Pentium Family"},
      {4, Text(2, "\3\0\0\0"), "Processor 1 Type.................. Central Processor", "1.1.1=Central Processor"},
      {9, Int(2, 12), "Video 1 Type...................... Linear Frame Buffer", "7.1.1=Linear Frame Buffer"},
      {9, Int(6, 4), "Video 1 Memory Type............... DRAM", "7.1.12=DRAM"},
      {8, Text(2, "ABC123"), "System Enclosure Asset Tag 1...... ABC123", "26.1.1=ABC123"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    Shown shown = Run(c.type, {c.rec});
    // Compares whole lists, so an extra line fails the case as well as a wrong one.
    EXPECT_EQ(Lines{c.line}, shown.lines);
    // The null pointer is turned into an empty list here, because a string must not be built from
    // it.
    EXPECT_EQ(c.record ? Lines{c.record} : Lines{}, shown.records);
  }
}

TEST_F(PartsTest, UnhandledTypesGiveNoLine) {
  // Type code 9 is one that neither part turns into a value. The generic part says so in the log,
  // while the processor part passes over it in silence.
  Shown generic = Run(3, {Int(2, 1, 9)});
  EXPECT_TRUE(generic.lines.empty() && generic.records.empty());
  EXPECT_TRUE(Logged("\tType 9 NOT HANDLED!!!!"));
  // Without this the generic part's message would still be in the log, and the last check of the
  // test would fail.
  ClearLog();
  Shown processor = Run(4, {Int(4, 1, 9)});
  EXPECT_TRUE(processor.lines.empty() && processor.records.empty());
  EXPECT_FALSE(Logged("\tType 9 NOT HANDLED!!!!"));
}

// Attributes come out in the reverse of their order; a repeated id starts a new row.
TEST_F(PartsTest, RowOrderAndRowSplitting) {
  // Ids 2, 3, 4 and 8 come out as 8, 4, 3, 2. The record numbers follow a mapping of their own:
  // attribute 8 is written as 5.1.2 and attribute 4 as 5.1.4.
  Shown bios = Run(3, {Text(2, "Award"), Text(3, "4.51"), Int(4, 128), Date(8, "19970715")});
  EXPECT_EQ((Lines{"BIOS 1 Date....................... 07/15/97", "BIOS 1 Size....................... 128 KB",
                   "BIOS 1 Revision................... 4.51", "BIOS 1 Manufacturer............... Award"}),
            bios.lines);
  EXPECT_EQ((Lines{"5.1.2=07/15/97", "5.1.4=128", "5.1.3=4.51", "5.1.1=Award"}), bios.records);

  // The second id 2 closes the first row. The rows keep their order and only the attributes within
  // a row are reversed; the row's number appears in the label and as the middle number of the
  // record.
  Shown os = Run(2, {Text(2, "DOS"), Text(3, "6.22"), Text(2, "NT"), Text(3, "4.0")});
  EXPECT_EQ((Lines{"Operating System 1 Version........ 6.22", "Operating System 1 Name........... DOS",
                   "Operating System 2 Version........ 4.0", "Operating System 2 Name........... NT"}),
            os.lines);
  EXPECT_EQ((Lines{"6.1.2=6.22", "6.1.1=DOS", "6.2.2=4.0", "6.2.1=NT"}), os.records);
}

// A second record of length 0 ends the generic parse; the Video BIOS Characteristic part reads
// on (to its first attribute id 0).
TEST_F(PartsTest, RecordOfLengthZero) {
  auto generic = Part(3);
  // The empty record for id 3 stops the parse, so id 7 behind it is not reached although it is
  // well formed. Neither of them is in the row.
  std::vector<uint8_t> buffer = Packed({Text(2, "Award"), Text(3, ""), Text(7, "4.51")});
  generic->Parse(buffer.data(), buffer.size());
  ASSERT_EQ(1u, generic->Rows().size());
  EXPECT_TRUE(generic->Rows()[0].Has(2));
  EXPECT_FALSE(generic->Rows()[0].Has(3) || generic->Rows()[0].Has(7));

  // The empty text lies in the first row and the match in the second, so the result is Yes only if
  // parsing went on past the record of length 0.
  Shown vbc = Run(11, {Int(3, 4), Text(4, ""), Int(3, 5), Text(4, "VESA 2.0")});
  EXPECT_EQ((Lines{"Video 1 VESA Support.............. Yes", "Video 1 VESA Version.............. VESA 2.0"}),
            vbc.lines);
  EXPECT_EQ((Lines{"7.1.8=Yes", "7.1.9=VESA 2.0"}), vbc.records);
}

TEST_F(PartsTest, ParseStopsAtTheEndOfItsBuffer) {
  auto part = Part(3);
  std::vector<uint8_t> buffer = Packed({Text(2, "Award"), Text(3, "4.51 PG")});
  // The length given covers the first record, 3 + 5 bytes, and of the second its 3 header bytes
  // and 4 of its 7 value bytes. The cut value is dropped whole and not kept as a shorter text.
  part->Parse(buffer.data(), 3 + 5 + 3 + 4);  // the second value runs past the end
  ASSERT_EQ(1u, part->Rows().size());
  EXPECT_FALSE(part->Rows()[0].Has(3));
  // The same part is parsed again, and the first row must not survive: a parse replaces the rows
  // of the one before. A header without its value counts as nothing read.
  part->Parse(buffer.data(), 3);  // nothing to read: one empty row
  ASSERT_EQ(1u, part->Rows().size());
  EXPECT_TRUE(part->Rows()[0].Empty());
}

TEST_F(PartsTest, VideoBiosCharacteristic) {
  // The part looks for a row whose attribute 3 is 5 and takes the version from attribute 4 of that
  // row. The third row matches too, but the first match ends the search, so VESA 3.0 is not shown.
  Shown yes = Run(11, {Int(3, 4), Text(4, "Shadowed"), Int(3, 5), Text(4, "VESA 2.0"), Int(3, 5), Text(4, "VESA 3.0")});
  EXPECT_EQ((Lines{"Video 1 VESA Support.............. Yes", "Video 1 VESA Version.............. VESA 2.0"}),
            yes.lines);
  // The second row has no attribute 3: the walk ends before the third.
  Shown no = Run(11, {Int(3, 4), Text(4, "Shadowed"), Text(4, "x"), Text(4, "y"), Int(3, 5)});
  // The repeated id 4 splits the records into three rows, and the 5 that would have meant Yes lies
  // in the third.
  EXPECT_EQ((Lines{"Video 1 VESA Support.............. No"}), no.lines);
  EXPECT_EQ((Lines{"7.1.8=No"}), no.records);
  // The bytes are the same as for a matching integer; the type code alone makes it a No.
  Shown notInteger = Run(11, {Int(3, 5, 3)});  // 5, but a gauge
  EXPECT_EQ((Lines{"7.1.8=No"}), notInteger.records);
}

TEST_F(PartsTest, PhysicalMemoryRowsOfSystemMemory) {
  // A row counts as system memory when its attribute 5 is 3. The repeated id 6 near the end makes
  // a row {6} and then a row {6, 5}; the walk stops at the first of them, so the 16 in the last
  // row is not shown although its attribute 5 is 3.
  Shown memory = Run(6, {Int(5, 3), Int(6, 64), Int(7, 4), Int(8, 2),  // system memory
                         Int(5, 4), Int(6, 8),                          // video memory: skipped
                         Int(5, 3), Int(6, 32), Int(7, 2), Int(8, 1),
                         Int(6, 1),                                     // no attribute 5: the end
                         Int(6, 16), Int(5, 3)});
  // Both rows are numbered 1, unlike the rows of the generic part. The attributes come in a fixed
  // order, 6, 8, 7, and not in reverse.
  EXPECT_EQ((Lines{"Memory 1 Maximum Capacity......... 64", "Memory 1 Number of SIMM Slots Used 2",
                   "Memory 1 Max. Number of SIMM Slots 4", "Memory 1 Maximum Capacity......... 32",
                   "Memory 1 Number of SIMM Slots Used 1", "Memory 1 Max. Number of SIMM Slots 2"}),
            memory.lines);
  // The capacity has its unit in the record but not in the line.
  EXPECT_EQ((Lines{"25.1.2=64 MB", "25.1.4=2", "25.1.3=4", "25.1.2=32 MB", "25.1.4=1", "25.1.3=2"}),
            memory.records);
}

TEST_F(PartsTest, MotherboardLooksUpItsFruRow) {
  auto fru = kvx::CreateFruPart(base_.get());
  // Attribute 1 is the index by which a row is looked up. Its second appearance starts a new row,
  // which gives index 2 for "Other" and index 3 for "Tarrant".
  std::vector<uint8_t> rows = Packed({Int(1, 2), Text(4, "Other"), Int(1, 3), Text(4, "Tarrant"),
                                      Text(5, "MB-5100"), Text(7, "S-1"), Text(8, "C")});
  fru->Parse(rows.data(), rows.size());
  // The rows are parsed before this line, because the move leaves fru empty and makes the base the
  // owner. The motherboard part finds the rows through the base.
  base_->SetFruPart(std::move(fru));

  // Attribute 2 is the index 3, not a value to show; the lines for manufacturer, model, serial
  // number and revision come from the row found. The date in attribute 6 has no label yet and
  // gives neither line nor record.
  Shown found = Run(5, {Int(1, 5), Int(2, 3), Date(6, "19970315")});
  EXPECT_EQ((Lines{"Motherboard 1 Expansion Slots..... 5", "Motherboard 1 Manufacturer........ Tarrant",
                   "Motherboard 1 Model............... MB-5100", "Motherboard 1 Serial Number....... S-1",
                   "Motherboard 1 Revision............ C"}),
            found.lines);
  EXPECT_EQ((Lines{"25.1.1=5", "25.1.9=Tarrant", "25.1.10=MB-5100", "25.1.11=S-1", "25.1.12=C"}),
            found.records);

  // Index 9 matches no row, so the looked-up lines are left out and the part still succeeds.
  Shown none = Run(5, {Int(1, 5), Int(2, 9)});
  EXPECT_EQ((Lines{"Motherboard 1 Expansion Slots..... 5"}), none.lines);
  EXPECT_EQ((Lines{"25.1.1=5"}), none.records);

  // A date shows four digits of the year and is written with two.
  auto board = Part(5);
  // Label and target are separate: the first makes the line appear, the second says under which
  // part and field number the value is written, here 25 and 13.
  board->AddLabel(6, "Motherboard %d Date %s");
  board->AddTarget(6, {25, 13});
  Shown date = Run(*board, {Date(6, "19970315")});
  EXPECT_EQ((Lines{"Motherboard 1 Date 03/15/1997"}), date.lines);
  EXPECT_EQ((Lines{"25.1.13=03/15/97"}), date.records);
}

// Every kind of the table, and only those, by type number; each writes only the part ids of
// the table.
TEST_F(PartsTest, PartKinds) {
  // The numbers just outside the range 0 to 17 give a null pointer.
  EXPECT_FALSE(kvx::CreateDmiPart(-1, base_.get()));
  EXPECT_FALSE(kvx::CreateDmiPart(18, base_.get()));
  std::set<int> partIds;
  for (int type = 0; type < kvx::kDmiPartTypes; ++type) {
    auto part = Part(type);
    ASSERT_TRUE(part) << type;
    std::vector<Rec> all;
    // Ten attributes with the value 3 give every kind something to write. The value matters for
    // the memory part, which passes over rows whose attribute 5 is not 3.
    for (uint8_t id = 1; id <= 10; ++id) all.push_back(Int(id, 3));
    // stoi stops at the first dot, so "25.1.2=3 MB" gives 25, the part id.
    for (const std::string& r : Run(*part, all).records) partIds.insert(std::stoi(r));
  }
  // Eighteen kinds share fourteen part ids, so a new kind need not bring a new number, but one
  // that does must be entered here.
  EXPECT_EQ((std::set<int>{0, 1, 2, 4, 5, 6, 7, 10, 11, 12, 13, 18, 25, 26}), partIds);
  EXPECT_EQ("|Additional Informations|", Part(16)->ClassName());
  EXPECT_EQ(35u, Part(14)->GroupId());
  EXPECT_EQ(kvx::kDmiLanCard, Part(17)->ComponentKind());
}

TEST_F(PartsTest, AFailedRecordFailsTheWrite) {
  // SetUp has already loaded a station without faults, so the fixture is taken down and set up
  // again with a limit on writing. The base class's SetUp is called directly, since the one of
  // PartsTest would load the plain station once more.
  TearDown();
  DmiTest::SetUp();
  Load("[faults]\nwrite_limit.C=140\n");  // the header and a record, then nothing
  kvx::CDMIBase base(*station_);
  auto part = kvx::CreateDmiPart(3, &base);
  std::vector<uint8_t> buffer = Packed({Text(2, "Award"), Text(3, "4.51")});
  part->Parse(buffer.data(), buffer.size());
  kvx::WriteFileHeader(station_->files(), "C:\\OUT.NDH", "TEST", kvx::kDmiCollectMask);
  kvx::InventoryFile file(station_->files(), "C:\\OUT.NDH");
  ASSERT_EQ(1, file.Open());
  // Two values are to be written and there is room for one, so the failure falls in the middle of
  // the part. Write must return 0 and name the class in the log instead of reporting what it
  // managed.
  EXPECT_EQ(0, part->Write(file));
  EXPECT_TRUE(Logged("*** error writing the DMI data of DMTF|System BIOS|"));
  base_ = std::make_unique<kvx::CDMIBase>(*station_);
}

}  // namespace
}  // namespace dmi_test
