/*
 * Drives InventoryFile and the file header functions against an in-memory file store and compares
 * the resulting bytes. A put writes a 13-byte record header followed by the value, and records
 * accumulate because files are opened for appending. The fixture shares one store and path between
 * the objects of a test, and the store's fault switches make opening, writing, flushing or closing
 * fail. Expected records come from a separate builder, so the layout is stated here independently
 * of the class under test.
 */
#include "framework/inventory_file.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_station.h"

namespace kvx {
namespace {

using namespace std::string_literals;

// Builds the expected bytes of one record: part at 0, instance at 1, zeros from 2 to 9, attribute
// at 10, then the value's length in two bytes, low byte first. The length must fit in 16 bits, or
// the header would no longer match the value appended to it.
std::string Record(uint8_t part, uint8_t instance, uint8_t attribute, const std::string& value) {
  std::string r(13, '\0');
  r[0] = static_cast<char>(part);
  r[1] = static_cast<char>(instance);
  r[10] = static_cast<char>(attribute);
  r[11] = static_cast<char>(value.size() & 0xFF);
  r[12] = static_cast<char>(value.size() >> 8);
  return r + value;
}

class InventoryFileTest : public ::testing::Test {
 protected:
  fake::MemFiles files;
  const std::string path = "C:\\INBOX\\PLTEST.NHW";
  // Yields a recognisable text when the store has no such file, so a comparison fails readably
  // instead of dereferencing nothing.
  std::string Written() { return files.Bytes(path) ? *files.Bytes(path) : "(missing)"; }
};

TEST_F(InventoryFileTest, TheFifteenByteRecord) {
  InventoryFile file(files, path);
  EXPECT_FALSE(file.IsOpen());
  ASSERT_TRUE(file.Open());
  // The store logs path and mode together. Appending keeps earlier records, and on Windows the
  // binary mode keeps a 0x0A byte in a value from being expanded.
  EXPECT_EQ("C:\\INBOX\\PLTEST.NHW ab", files.opened.back());
  ASSERT_TRUE(file.PutValue(17, 1, 2, "NO", 0));
  ASSERT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  // The s suffix keeps the embedded zeros; as a plain C string the literal would end after its
  // first two bytes.
  EXPECT_EQ("\x11\x01\0\0\0\0\0\0\0\0\x02\x02\0NO"s, Written());
}

TEST_F(InventoryFileTest, TrimmingAndGivenLengths) {
  // Length 0 means measure the text and drop trailing blanks, though a text of blanks alone keeps
  // one. A length above 0 is an upper limit and switches trimming off.
  struct {
    const char* text;
    uint16_t length;
    std::string stored;  // empty: no record
  } cases[] = {
      {"ABCDEFG   ", 0, "ABCDEFG"},
      {"ABCDEFG   ", 10, "ABCDEFG   "},
      {"   ", 0, " "},
      {"", 0, ""},
      {" A ", 0, " A"},
      {"A\t ", 0, "A\t"},  // only 0x20 is a blank
      {"ABCDEF", 3, "ABC"},
      {"AB", 10, "AB"},  // never claims bytes the text does not hold
  };
  InventoryFile file(files, path);
  ASSERT_TRUE(file.Open());
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_TRUE(file.PutValue(4, 1, 3, c.text, c.length)) << c.text;
    // The cases share one file, so the expected bytes pile up in case order. An empty text
    // succeeds but adds no record.
    if (!c.stored.empty()) expected += Record(4, 1, 3, c.stored);
  }
  // A null text is treated like an empty one: the put succeeds and writes nothing.
  EXPECT_TRUE(file.PutValue(4, 1, 3, static_cast<const char*>(nullptr)));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(expected, Written());
}

TEST_F(InventoryFileTest, LongValuesCarryTheirLengthLittleEndian) {
  InventoryFile file(files, path);
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.PutValue(21, 3, 7, std::string(300, 'v')));
  // Beyond what the 16-bit length can say, the value keeps its first 65535 bytes.
  ASSERT_TRUE(file.PutValue(21, 3, 8, std::string(70000, 'w')));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(Record(21, 3, 7, std::string(300, 'v')) + Record(21, 3, 8, std::string(65535, 'w')),
            Written());
  // Offset 11 is the length field: 300 is 0x012C, stored as 2C 01.
  EXPECT_EQ("\x2C\x01"s, Written().substr(11, 2));
}

TEST_F(InventoryFileTest, FailingWritesAndFlushesFailThePut) {
  InventoryFile file(files, path);
  ASSERT_TRUE(file.Open());
  files.faults.writeBudget = 5;  // the record header does not fit
  EXPECT_FALSE(file.PutValue(1, 1, 1, "486"));
  // 14 bytes are the 13-byte header plus the first character of the text.
  files.faults.writeBudget = 14;  // the header fits, the text does not
  EXPECT_FALSE(file.PutValue(1, 1, 1, "486"));
  files.faults.writeBudget = -1;
  files.faults.failFlush = true;
  EXPECT_FALSE(file.PutValue(1, 1, 1, "486"));
  files.faults.failFlush = false;
  EXPECT_TRUE(file.PutValue(1, 1, 1, "486"));
  // The third put left just its 13-byte header, which shows that a flush follows the header and
  // that its failure stops the text from being written. The last put adds 13 + 3 = 16.
  EXPECT_EQ(5u + 14u + 13u + 16u, Written().size());  // bytes already written stay
}

TEST_F(InventoryFileTest, OpenAndCloseFailures) {
  files.faults.failOpen.insert(path);
  InventoryFile unopened(files, path);
  EXPECT_FALSE(unopened.Open());
  EXPECT_FALSE(unopened.IsOpen());
  EXPECT_FALSE(unopened.PutValue(1, 1, 1, "486"));
  EXPECT_FALSE(unopened.Close());
  files.faults.failOpen.clear();

  InventoryFile file(files, path);
  ASSERT_TRUE(file.Open());
  files.faults.failClose = true;
  EXPECT_FALSE(file.Close());
  EXPECT_TRUE(file.IsOpen());  // the flag stays set; the stream is not closed twice
  // After a failed close IsOpen still says true although puts are refused, so the flag alone does
  // not prove that the file can be written.
  EXPECT_FALSE(file.PutValue(1, 1, 1, "486"));
}

TEST_F(InventoryFileTest, OpeningAppendsToWhatIsThere) {
  // Each pass uses a new object, so the second one opens a file that already holds a record.
  for (const char* value : {"one", "two"}) {
    InventoryFile file(files, path);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.PutValue(0, 1, 5, value));
  }  // the destructor closes
  EXPECT_EQ(Record(0, 1, 5, "one") + Record(0, 1, 5, "two"), Written());
}

TEST(FileHeader, LayoutMaskOrderAndIdentifiers) {
  std::string h = BuildFileHeader("ABCDEFGHIJKL", 0x3);
  // 4 bytes of mark and version, 12 of station identifier, 8 of mask and 96 zeros make 120.
  ASSERT_EQ(120u, h.size());
  EXPECT_EQ("PLN\x01"s, h.substr(0, 4));
  EXPECT_EQ("ABCDEFGHIJKL", h.substr(4, 12));
  // The mask is stored high byte first, unlike the record lengths, which go low byte first.
  EXPECT_EQ("\0\0\0\0\0\0\0\x03"s, h.substr(16, 8));
  EXPECT_EQ(std::string(96, '\0'), h.substr(24));

  // The identifier field is 12 bytes: shorter names are padded with zeros, longer ones are cut
  // without a terminator, and a name ends at its first zero, so "CD" is not stored below.
  EXPECT_EQ("WKS00042\0\0\0\0"s, BuildFileHeader("WKS00042", 0).substr(4, 12));
  EXPECT_EQ("ABCDEFGHIJKL", BuildFileHeader("ABCDEFGHIJKLMNOP", 0).substr(4, 12));
  EXPECT_EQ("AB\0\0\0\0\0\0\0\0\0\0"s, BuildFileHeader("AB\0CD"s, 0).substr(4, 12));

  EXPECT_EQ("\x80\0\0\0\x06\x44\x3C\xF7"s, BuildFileHeader("X", kDmiCollectMask).substr(16, 8));
  EXPECT_EQ("\x01\x02\x03\x04\x05\x06\x07\x08"s,
            BuildFileHeader("X", 0x0102030405060708ull).substr(16, 8));
}

TEST(FileHeader, WrittenUnbufferedAsOneItem) {
  fake::MemFiles files;
  const std::string path = "C:\\INBOX\\PL1.NHW";
  ASSERT_TRUE(WriteFileHeader(files, path, "WKS00042", 0x3));
  EXPECT_EQ(BuildFileHeader("WKS00042", 0x3), *files.Bytes(path));
  EXPECT_EQ("C:\\INBOX\\PL1.NHW ab", files.opened.back());

  // 100 bytes are fewer than the 120 of the header, so the short write must be reported as a
  // failure.
  files.faults.writeBudget = 100;
  EXPECT_FALSE(WriteFileHeader(files, "C:\\INBOX\\PL2.NHW", "WKS00042", 0x3));
  files.faults.writeBudget = -1;
  files.faults.failOpen.insert("C:\\INBOX\\PL3.NHW");
  EXPECT_FALSE(WriteFileHeader(files, "C:\\INBOX\\PL3.NHW", "WKS00042", 0x3));
}

}  // namespace
}  // namespace kvx
