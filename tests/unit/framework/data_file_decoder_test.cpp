/*
 * Checks the data file decoder against files assembled byte by byte and against one file written
 * by the framework's own writing code. Small helpers pack little-endian fields into strings, and
 * the tests put these behind a 120-byte header. DecodeDataFile turns the bytes into a DecodedFile,
 * whose kind, records and error are then compared, mostly as exact text or JSON. The last test
 * also sends its bytes through DecodeStream and a sink, from a source of unknown size, and expects
 * the same guess and the same error.
 */
#include "framework/data_file_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_station.h"
#include "framework/backbone.h"
#include "framework/inventory_file.h"
#include "framework/report.h"

namespace kvx {
namespace {

using namespace std::string_literals;

// The span borrows the string's buffer, so the string must outlive it. A temporary argument lasts
// to the end of the full expression, which covers a decode call in the same statement.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Low byte first. The braces build a string of exactly two chars, zero bytes included, so U16(3)
// is 03 00 and is not cut at the zero.
std::string U16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// The low half goes first too: U32(1000) gives E8 03 00 00.
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

// Packed date: years since 1980 from bit 9 up, then four bits of month and five of day, so 18
// stands for 1998.
constexpr uint16_t kDate = (18 << 9) | (3 << 5) | 15;   // 1998-03-15
// Seconds are stored in units of two, so the 2 here reads back as 04.
constexpr uint16_t kTime = (10 << 11) | (30 << 5) | 2;  // 10:30:04

std::string SoftwareEntryBytes(const std::string& name, const std::string& dir, uint32_t size) {
  return U16(name.size()) + name + U16(dir.size()) + dir + U32(size) + U16(kDate) + U16(kTime) +
         std::string(8, '\0');
}

std::string SystemEntryBytes(uint8_t location, const std::string& name, const std::string& dir,
                             const std::string& contents) {
  return std::string{static_cast<char>(location), '\0'} + U16(name.size()) + name +
         U16(dir.size()) + dir + U16(kDate) + U16(kTime) + U32(contents.size()) + contents;
}

// Parts that write what a detector would, values with blanks, a backslash and a high byte
// among them.
class SamplePart : public Part {
 public:
  explicit SamplePart(uint16_t id) : Part(id, PartName(id)) {}
  int Detect() override { return 1; }
  int Display(ReportSink&) override { return 1; }
  int Write(InventoryFile& file) override {
    if (!file.IsOpen()) return 0;
    uint8_t id = static_cast<uint8_t>(partId_);
    switch (partId_) {
      case 1:
        // The && stops at the first value that fails and yields the 1 or 0 that Write returns. The
        // blanks at the end are missing from the decoded text, while the hand-built record of the
        // DMI test keeps its blank, so the trimming belongs to the writing side.
        return file.PutValue(id, 1, 1, "GenuineIntel   ") && file.PutValue(id, 1, 2, "Pentium");
      case 6:
        return file.PutValue(id, 1, 3, "C:\\WINDOWS") && file.PutValue(id, 1, 4, "Caf\xE9\tX");
      case 17:
        return file.PutValue(id, 1, 1, "YES") && file.PutValue(id, 1, 2, "NO");
      case 20:
        return file.PutValue(id, 1, 1, "COM1") && file.PutValue(id, 2, 1, "COM2");
      default:
        return 0;
    }
  }
};

// Ids 2 and 22 become placeholders, which must add no records: the expected text has no line for
// either. An id outside both lists gets nullptr.
std::unique_ptr<Part> SampleFactory(int id, platform::Station&) {
  if (id == 2 || id == 22) return std::make_unique<PlaceholderPart>(static_cast<uint16_t>(id));
  if (id == 1 || id == 6 || id == 17 || id == 20) return std::make_unique<SamplePart>(id);
  return nullptr;
}

TEST(DataFileDecoder, AFileWrittenThroughTheSpineDecodes) {
  fake::FakeStation station;
  const std::string path = "C:\\INBOX\\PLAB12CD.NHW";
  CategorySelection selection;
  selection.configured[kCatDmi] = false;
  selection.disabled[kCatMemory] = true;
  DetectList list;
  // The mask goes in with only bit 0 set and reaches the header as 0xFFA0FF, that is bits 0 to 7,
  // 13, 15 and 16 to 23.
  uint64_t mask = 1;
  ProcessDetectList(selection, list, mask);
  ASSERT_TRUE(WriteFileHeader(station.memFiles, path, "WKS00042", mask));
  {
    InventoryFile file(station.memFiles, path);  // a station record ahead of the parts
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.PutValue(0, 1, 5, "jsmith"));
    // Closed before BackBone writes to the same path, so the station record stands ahead of the
    // part records.
    ASSERT_TRUE(file.Close());
  }
  BackBone bb(station, SampleFactory);
  ASSERT_TRUE(bb.BuildPartList(list));
  ASSERT_TRUE(bb.DetectAll());
  ASSERT_TRUE(bb.WriteAll(path));

  DecodedFile decoded = DecodeDataFile(Bytes(*station.memFiles.Bytes(path)));
  EXPECT_TRUE(decoded.ok) << ErrorText(decoded);
  EXPECT_EQ(DataFileKind::Hardware, decoded.kind);
  // Within a value the backslash, the tab and the high byte come out as \x escapes. The station
  // field is twelve bytes wide, so an eight-character name shows four zero bytes after it.
  EXPECT_EQ(
      "PLN version=1 station=WKS00042\\x00\\x00\\x00\\x00 mask=0x0000000000FFA0FF\n"
      "0.1.5=jsmith\n"
      "1.1.1=GenuineIntel\n"
      "1.1.2=Pentium\n"
      "6.1.3=C:\\x5CWINDOWS\n"
      "6.1.4=Caf\\xE9\\x09X\n"
      "17.1.1=YES\n"
      "17.1.2=NO\n"
      "20.1.1=COM1\n"
      "20.2.1=COM2\n",
      RenderText(decoded, false));
}

TEST(DataFileDecoder, DmiMaskAndJson) {
  // The record is part 25, instance 1, eight reserved zero bytes, attribute 2, a 16-bit length of
  // 4 and four value bytes. The s suffix keeps the embedded zeros, where a plain literal would end
  // at the first.
  std::string data = BuildFileHeader("ABCDEFGHIJKL", kDmiCollectMask) +
                     "\x19\x01\0\0\0\0\0\0\0\0\x02\x04\0Q\"\\ "s;
  DecodedFile decoded = DecodeDataFile(Bytes(data));
  EXPECT_EQ(DataFileKind::DmiHardware, decoded.kind);
  EXPECT_EQ("PLN version=1 station=ABCDEFGHIJKL mask=0x8000000006443CF7\n25.1.2=Q\"\\x5C \n",
            RenderText(decoded, false));
  // JSON puts a backslash before both the quote and the backslash; the text form leaves the quote
  // alone and writes \x5C.
  EXPECT_EQ(
      "{\n"
      "  \"kind\": \"dmi-hardware\",\n"
      "  \"version\": 1,\n"
      "  \"station\": \"ABCDEFGHIJKL\",\n"
      "  \"mask\": \"0x8000000006443CF7\",\n"
      "  \"records\": [\n"
      "    {\"part\": 25, \"part_name\": \"System Board\", \"instance\": 1, \"attribute\": 2, "
      "\"attribute_name\": \"Memory maximum capacity\", \"value\": \"Q\\\"\\\\ \"}\n"
      "  ],\n"
      "  \"error\": null\n"
      "}\n",
      RenderJson(decoded, false));
}

TEST(DataFileDecoder, SoftwareEntries) {
  std::string data = BuildFileHeader("WKS00042", 0) +
                     SoftwareEntryBytes("NOTEPAD.EXE", "C:\\WINDOWS\\", 34304) +
                     SoftwareEntryBytes("COMMAND.COM", "C:\\", 93890);
  // No hint is passed, so the kind has to be worked out from the bytes.
  DecodedFile decoded = DecodeDataFile(Bytes(data));
  EXPECT_TRUE(decoded.ok) << ErrorText(decoded);
  EXPECT_EQ(DataFileKind::Software, decoded.kind);
  // Directories print with plain backslashes, unlike the values of part records.
  EXPECT_EQ(
      "PLN version=1 station=WKS00042\\x00\\x00\\x00\\x00 mask=0x0000000000000000\n"
      "name=NOTEPAD.EXE dir=C:\\WINDOWS\\ size=34304 date=1998-03-15 time=10:30:04\n"
      "name=COMMAND.COM dir=C:\\ size=93890 date=1998-03-15 time=10:30:04\n",
      RenderText(decoded, false));
  EXPECT_NE(std::string::npos,
            RenderJson(decoded, false)
                .find("{\"name\": \"NOTEPAD.EXE\", \"directory\": \"C:\\\\WINDOWS\\\\\", "
                      "\"size\": 34304, \"date\": \"1998-03-15\", \"time\": \"10:30:04\"}"));
}

TEST(DataFileDecoder, SystemFileEntriesWithAndWithoutContents) {
  std::string data = BuildFileHeader("WKS00042", 0) +
                     SystemEntryBytes(1, "AUTOEXEC.BAT", "C:\\", "@ECHO OFF\r\nPATH C:\\DOS\r\n") +
                     SystemEntryBytes(3, "WIN.INI", "C:\\WINDOWS\\", "[windows]");
  DecodedFile decoded = DecodeDataFile(Bytes(data));
  EXPECT_TRUE(decoded.ok) << ErrorText(decoded);
  EXPECT_EQ(DataFileKind::SystemFiles, decoded.kind);
  std::string head = "PLN version=1 station=WKS00042\\x00\\x00\\x00\\x00 mask=0x0000000000000000\n";
  // The size counts the line ends: 9 + 2 for the first line and 11 + 2 for the second make 24.
  std::string first =
      "location=1 name=AUTOEXEC.BAT dir=C:\\ date=1998-03-15 time=10:30:04 size=24\n";
  std::string second =
      "location=3 name=WIN.INI dir=C:\\WINDOWS\\ date=1998-03-15 time=10:30:04 size=9\n";
  EXPECT_EQ(head + first + second, RenderText(decoded, false));
  // With contents asked for, each line gets a bar in front and shows its CR LF as escapes before
  // the real newline. The unterminated [windows] gets a newline as well.
  EXPECT_EQ(
      head + first + "| @ECHO OFF\\x0D\\x0A\n| PATH C:\\DOS\\x0D\\x0A\n" + second + "| [windows]\n",
      RenderText(decoded, true));
  EXPECT_NE(std::string::npos,
            RenderJson(decoded, true).find("\"contents\": \"@ECHO OFF\\u000D\\u000APATH"));
  EXPECT_EQ(std::string::npos, RenderJson(decoded, false).find("contents"));
}

TEST(DataFileDecoder, TheHintDecidesAFileWithoutEntries) {
  std::string header = BuildFileHeader("WKS00042", 0);
  EXPECT_EQ(DataFileKind::NoEntries, DecodeDataFile(Bytes(header)).kind);
  EXPECT_EQ(DataFileKind::SystemFiles,
            DecodeDataFile(Bytes(header), DataFileKind::SystemFiles).kind);
  std::string software = header + SoftwareEntryBytes("A.EXE", "C:\\", 1);
  // Read as a system file entry, the bytes 05 00 'A' '.' give location 5 and a name length of
  // 0x2E41 = 11841, though only 28 bytes follow the header. The hint is kept even so, and the
  // decode fails.
  DecodedFile forced = DecodeDataFile(Bytes(software), DataFileKind::SystemFiles);
  EXPECT_EQ(DataFileKind::SystemFiles, forced.kind);
  EXPECT_FALSE(forced.ok);
}

TEST(DataFileDecoder, BadInputGivesTheRecordsBeforeItAndTheOffset) {
  std::string hw = BuildFileHeader("WKS00042", 3);
  // The digits are a separate literal because \0 directly followed by 4 would be read as the
  // single octal escape \04.
  std::string good = "\x01\x01\0\0\0\0\0\0\0\0\x01\x03\0"s + "486";  // 16 bytes at 120
  // A second copy of this entry starts at 120 + 28 = 148. Ten bytes of it include both string
  // lengths, so the error can name the full 28; four bytes give only the name length, hence at
  // least 20 + 5 = 25.
  std::string sw = BuildFileHeader("WKS00042", 0) + SoftwareEntryBytes("A.EXE", "C:\\", 1);
  std::string sf = BuildFileHeader("WKS00042", 0) + SystemEntryBytes(1, "A.BAT", "C:\\", "x");
  // Each row holds a label, the file, the number of records expected before the fault, and the
  // exact error. "PL" counts as a cut header because it begins the PLN magic, whereas "PK" can't.
  struct {
    const char* what;
    std::string data;
    size_t decoded;
    std::string error;
  } cases[] = {
      {"empty", "", 0, "error at offset 0: header cut short (0 of 120 bytes)"},
      {"cut magic", "PL", 0, "error at offset 0: header cut short (2 of 120 bytes)"},
      {"short foreign file", "PK", 0,
       "error at offset 0: not an inventory data file (no PLN header)"},
      {"other magic", "XYZ" + hw.substr(3), 0,
       "error at offset 0: not an inventory data file (no PLN header)"},
      {"short header", hw.substr(0, 57), 0,
       "error at offset 0: header cut short (57 of 120 bytes)"},
      {"cut record header", hw + good + good.substr(0, 5), 1,
       "error at offset 136: record header cut short (5 of 13 bytes)"},
      {"cut value", hw + good + good.substr(0, 14), 1,
       "error at offset 136: value cut short (1 of 3 bytes)"},
      {"zero length", hw + good + "\x01\x01\0\0\0\0\0\0\0\0\x01\0\0"s, 1,
       "error at offset 136: record with value length 0"},
      {"part id", hw + "\x1C\x01\0\0\0\0\0\0\0\0\x01\x01\0X"s, 0,
       "error at offset 120: part id 28 out of range"},
      {"reserved", hw + "\x01\x01\0\0\0\x01\0\0\0\0\x01\x01\0X"s, 0,
       "error at offset 120: reserved bytes of the record are not zero"},
      {"cut software entry", sw + sw.substr(120, 10), 1,
       "error at offset 148: software entry cut short (10 of 28 bytes)"},
      {"cut software name", sw + sw.substr(120, 4), 1,
       "error at offset 148: software entry cut short (4 of at least 25 bytes)"},
      {"cut contents", sf.substr(0, sf.size() - 1), 0,
       "error at offset 120: contents cut short (0 of 1 bytes)"},
  };
  for (const auto& c : cases) {
    DecodedFile d = DecodeDataFile(Bytes(c.data));
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_EQ(c.error, ErrorText(d)) << c.what;
    // A file fills the list of its own kind, so the sum gives the record count without asking
    // which kind was decoded.
    EXPECT_EQ(c.decoded, d.values.size() + d.software.size() + d.systemFiles.size()) << c.what;
    std::string json = RenderJson(d, true);
    EXPECT_NE(std::string::npos, json.find("\"error\": {\"offset\": ")) << c.what;
  }
  // A system file entry cut before its fixed fields end says how long it is.
  EXPECT_EQ("error at offset 120: system file entry cut short (13 of 22 bytes)",
            ErrorText(DecodeDataFile(Bytes(sf.substr(0, 133)), DataFileKind::SystemFiles)));
}


// Hands out its bytes without telling their size, as standard input does.
class UnsizedSource : public SpanSource {
 public:
  using SpanSource::SpanSource;
  std::optional<uint64_t> Size() const override { return std::nullopt; }
};

// Keeps the kind from the header callback. It stays Unknown if that callback doesn't run, so
// checking it also shows that the header was delivered.
class KindSink : public DecodeSink {
 public:
  void Header(const FileHead& head) override { kind = head.kind; }
  DataFileKind kind = DataFileKind::Unknown;
};

TEST(DataFileDecoder, TheGuessedKindDoesNotDependOnKnowingTheSize) {
  // As a system file: one entry promising 1000 bytes of contents and holding 24. As software:
  // a 40-byte name and then a directory longer than the file, reaching further into it.
  std::string contents = std::string(20, 'x') + "\xFF\xFF" + "yy";
  // As software, 0x28 is a name length of 40, covering the 20 bytes up to the contents and the 20
  // x's. The FF FF behind them is then a directory length of 65535.
  std::string data = BuildFileHeader("WKS00042", 0) + "\x28\0"s + U16(5) + "A.BAT" + U16(3) +
                     "C:\\" + U16(kDate) + U16(kTime) + U32(1000) + contents;
  // The entry needs 20 + 40 + 65535 = 65595 bytes, and 2 + 40 + 2 + 2 = 46 are there.
  const std::string error = "error at offset 120: software entry cut short (46 of 65595 bytes)";
  DecodedFile whole = DecodeDataFile(Bytes(data));
  EXPECT_EQ(DataFileKind::Software, whole.kind);
  EXPECT_EQ(error, ErrorText(whole));
  UnsizedSource unsized(Bytes(data));
  KindSink sink;
  EXPECT_EQ(error, ErrorText(DecodeStream(unsized, DataFileKind::Unknown, sink)));
  EXPECT_EQ(DataFileKind::Software, sink.kind);
}

}  // namespace
}  // namespace kvx
