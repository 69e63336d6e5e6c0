/*
 * Tests how a station gets, keeps and saves its identity in kesta.id on the boot drive. Read finds
 * the drive through the registry and takes the record from the file or from a complete kesta.$id
 * beside it, or else makes a new identifier from the adapter address and the clock. SetTimes and
 * UseNicAddress change the record in memory, and WriteFixed puts it on disk. The tests run this on
 * simulated stations, with FakeNic as the source of the address, and compare the files with the
 * bytes that Record builds.
 */
#include "agent/station_identity.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/unit/agent_inputs/test_station.h"

namespace kvx {
namespace {

constexpr uint32_t kNow = 889957800;  // the test station's clock
const std::string kProgram = "F:\\PUBLIC\\AGENT\\KESTA32.EXE";
constexpr uint32_t kStateAttributes = platform::FILE_ATTRIBUTE_READONLY |
                                      platform::FILE_ATTRIBUTE_HIDDEN |
                                      platform::FILE_ATTRIBUTE_SYSTEM |
                                      platform::FILE_ATTRIBUTE_ARCHIVE;

// What FakeNic reports as the adapter address; empty stands for none. It keeps its value from one
// test to the next, so a test whose identifier depends on it sets it first.
std::string gNic;
void FakeNic(platform::Station&, std::string& address, std::string*) { address = gNic; }

// Builds an identity file: 12 bytes of identifier and four 32-bit times, 28 bytes together. Times
// are stored low byte first, so 0x01020304 becomes 04 03 02 01 whatever the byte order of the test
// machine.
std::string Record(const std::string& id, uint32_t hw, uint32_t sw, uint32_t sys, uint32_t cat) {
  std::string bytes = id;
  for (uint32_t v : {hw, sw, sys, cat})
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
  return bytes;
}

// A new identifier is three groups of four upper-case hex digits. A first digit of at most 7 keeps
// each group within 7FFF, as in 0C4C 5E79 2FD1.
bool IsNewIdentifier(const std::string& id) {
  if (id.size() != 12) return false;
  for (size_t i = 0; i < 12; ++i) {
    char c = id[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    if (i % 4 == 0 && c > '7') return false;
  }
  return true;
}

TEST(StationIdentityTest, BootDriveFromTheRegistry) {
  struct Case {
    const char* platform;
    const char* value;
    int ok;
    const char* path;
  };
  // The drive letter comes from the start of the value and is raised to upper case; the rest of
  // the value is dropped. Without a letter Read fails and leaves path empty.
  const Case cases[] = {
      {"win95", "C:\\", 1, "C:\\kesta.id"},
      {"winnt", "D:\\WINNT", 1, "D:\\kesta.id"},
      {"win95", "d:\\", 1, "D:\\kesta.id"},
      {"win95", "", 0, ""},      // no value
      {"winnt", "\\WINNT", 0, ""},  // no drive letter
  };
  for (const Case& c : cases) {
    testing::TestStation station(c.platform, c.value);
    StationIdentity identity(station.station(), &FakeNic);
    EXPECT_EQ(identity.Read(kProgram), c.ok) << c.platform << " " << c.value;
    EXPECT_EQ(identity.path, c.path) << c.value;
    EXPECT_EQ(identity.bootState, c.ok ? 2 : 0) << c.value;
  }
}

TEST(StationIdentityTest, NewIdentifierFromTheAdapterAddressAndTheTime) {
  EXPECT_EQ(MakeStationId("00A0C9123456", kNow), "0C4C5E792FD1");
  const std::string zeros(12, '\0');
  // Twelve null bytes give the same identifier as an empty adapter address does in the tests
  // below.
  EXPECT_EQ(MakeStationId(zeros, kNow), "041C137C2FD3");
  for (uint32_t t : {0u, 1u, 77777u, 0xFFFFFFFFu})
    EXPECT_TRUE(IsNewIdentifier(MakeStationId(zeros, t))) << t;

  gNic = "00A0C9123456";
  testing::TestStation station;
  StationIdentity identity(station.station(), &FakeNic);
  ASSERT_EQ(identity.Read(kProgram), 1);
  EXPECT_EQ(identity.existed, 0);
  EXPECT_EQ(identity.StationId(), "0C4C5E792FD1");
}

// What a kesta.id of each length reads as.
TEST(StationIdentityTest, IdentityFilesOfAnyLength) {
  const std::string full = Record("ABCDEF012345", 1, 2, 3, 0x01020304);
  struct Case {
    size_t length;
    std::string id;
    uint32_t lastCategories;
  };
  // Bytes that the file lacks read as zero: cut to 27 bytes, the last time loses its high byte 01
  // and comes out as 0x00020304. Bytes after the 28th are ignored.
  const Case cases[] = {
      {1, std::string("A") + std::string(11, '\0'), 0},
      {12, "ABCDEF012345", 0},
      {27, "ABCDEF012345", 0x00020304},
      {28, "ABCDEF012345", 0x01020304},
      {1000, "ABCDEF012345", 0x01020304},
  };
  for (const Case& c : cases) {
    testing::TestStation station;
    station.Write("drives/C/kesta.id", (full + std::string(1000, 'z')).substr(0, c.length));
    StationIdentity identity(station.station(), &FakeNic);
    ASSERT_EQ(identity.Read(kProgram), 1) << c.length;
    EXPECT_EQ(identity.existed, 1);
    EXPECT_EQ(identity.StationId(), c.id) << c.length;
    EXPECT_EQ(identity.record.lastCategories, c.lastCategories) << c.length;
    if (c.length >= 28) {
      EXPECT_EQ(identity.record.lastHardware, 1u);
    }
  }
}

TEST(StationIdentityTest, AnEmptyFileIsReplacedByANewIdentifier) {
  gNic = "";
  testing::TestStation station;
  station.Write("drives/C/kesta.id", "");
  StationIdentity identity(station.station(), &FakeNic);
  ASSERT_EQ(identity.Read(kProgram), 1);
  EXPECT_EQ(identity.existed, 0);
  // Read itself removes the empty file; one appears again with WriteFixed.
  EXPECT_FALSE(station.Exists("drives/C/kesta.id"));
  EXPECT_EQ(identity.StationId(), "041C137C2FD3");
  ASSERT_EQ(identity.WriteFixed(), 1);
  EXPECT_EQ(station.Read("drives/C/kesta.id"), Record("041C137C2FD3", 0, 0, 0, 0));
}

TEST(StationIdentityTest, WriteFixedRewritesTheReadOnlyFile) {
  gNic = "";
  testing::TestStation station;
  station.Write("drives/C/kesta.id", Record("ABCDEF012345", 10, 20, 30, 40));
  {
    // This identity ends with the block, before Reload below destroys the station it was built on.
    StationIdentity identity(station.station(), &FakeNic);
    ASSERT_EQ(identity.Read(kProgram), 1);
    // The flags stand for hardware, software, system files and categories. Those set take the
    // station's clock, and the others keep their 20 and 40.
    identity.SetTimes(1, 0, 1, 0);
    ASSERT_EQ(identity.WriteFixed(), 1);
    EXPECT_EQ(station.station().files().GetFileAttributes("C:\\KESTA.ID"), kStateAttributes);
  }
  EXPECT_EQ(station.Read("drives/C/kesta.id"), Record("ABCDEF012345", kNow, 20, kNow, 40));

  // The next run reads it back and writes it again over the read-only file.
  StationIdentity next(station.Reload(), &FakeNic);
  ASSERT_EQ(next.Read(kProgram), 1);
  EXPECT_EQ(next.existed, 1);
  EXPECT_EQ(next.record.lastSysFiles, kNow);
  next.SetTimes(0, 1, 0, 1);
  ASSERT_EQ(next.WriteFixed(), 1);
  EXPECT_EQ(station.Read("drives/C/kesta.id"), Record("ABCDEF012345", kNow, kNow, kNow, kNow));
  EXPECT_EQ(station.Reload().files().GetFileAttributes("C:\\kesta.id"), kStateAttributes);
}

// A record that does not reach the disk whole is a failure, not a short file taken for good.
TEST(StationIdentityTest, WriteFixedFailsUnlessTheWholeRecordIsWritten) {
  gNic = "";
  testing::TestStation station;
  // The limit of 27 bytes is one short of the 28-byte record, the smallest shortfall that
  // WriteFixed has to notice.
  station.Write("station.ini", station.Read("station.ini") + "[faults]\nwrite_limit.C=27\n");
  StationIdentity identity(station.station(), &FakeNic);
  ASSERT_EQ(identity.Read(kProgram), 1);
  EXPECT_EQ(identity.WriteFixed(), 0);
  EXPECT_FALSE(station.Exists("drives/C/kesta.id"));
  EXPECT_FALSE(station.Exists("drives/C/kesta.$id"));

  // Over an existing file the failure leaves it whole, with its attributes.
  testing::TestStation old;
  old.Write("drives/C/kesta.id", Record("ABCDEF012345", 10, 20, 30, 40));
  // This 27 is hexadecimal, 0x01 + 0x02 + 0x04 + 0x20, the sum in kStateAttributes; the write
  // limit below is a decimal 27.
  old.Write("attributes.lst", "27 drives/C/kesta.id\n");
  old.Write("station.ini", old.Read("station.ini") + "[faults]\nwrite_limit.C=27\n");
  StationIdentity again(old.Reload(), &FakeNic);
  ASSERT_EQ(again.Read(kProgram), 1);
  again.SetTimes(1, 1, 1, 1);
  EXPECT_EQ(again.WriteFixed(), 0);
  EXPECT_EQ(old.Read("drives/C/kesta.id"), Record("ABCDEF012345", 10, 20, 30, 40));
  EXPECT_EQ(old.station().files().GetFileAttributes("C:\\kesta.id"), kStateAttributes);
}

// A run that died between writing kesta.$id and renaming it: a complete record there is the
// station's identity; a short one is not.
TEST(StationIdentityTest, ACompleteAsideFileStandsInForAMissingOne) {
  gNic = "";
  testing::TestStation station;
  station.Write("drives/C/kesta.$id", Record("ABCDEF012345", 10, 20, 30, 40));
  StationIdentity identity(station.station(), &FakeNic);
  ASSERT_EQ(identity.Read(kProgram), 1);
  EXPECT_EQ(identity.existed, 1);
  EXPECT_EQ(identity.StationId(), "ABCDEF012345");
  EXPECT_EQ(identity.record.lastSysFiles, 30u);
  // Read has already moved the aside file to its final name, without waiting for WriteFixed.
  EXPECT_EQ(station.Read("drives/C/kesta.id"), Record("ABCDEF012345", 10, 20, 30, 40));
  EXPECT_FALSE(station.Exists("drives/C/kesta.$id"));

  testing::TestStation cut;
  // Twenty bytes hold the whole identifier and two times, yet the identifier is made anew instead
  // of being taken from a short record.
  cut.Write("drives/C/kesta.$id", Record("ABCDEF012345", 10, 20, 30, 40).substr(0, 20));
  StationIdentity fresh(cut.station(), &FakeNic);
  ASSERT_EQ(fresh.Read(kProgram), 1);
  EXPECT_EQ(fresh.existed, 0);
  EXPECT_EQ(fresh.StationId(), "041C137C2FD3");
  ASSERT_EQ(fresh.WriteFixed(), 1);
  EXPECT_FALSE(cut.Exists("drives/C/kesta.$id"));
}

TEST(StationIdentityTest, AdapterAddressAsIdentifier) {
  testing::TestStation station;
  station.Write("drives/C/kesta.id", Record("ABCDEF012345", 0, 0, 0, 0));
  StationIdentity identity(station.station(), &FakeNic);
  ASSERT_EQ(identity.Read(kProgram), 1);

  gNic = "";
  std::string target;
  // With a target the address goes there and the record stays as it is; without one it replaces
  // the record's identifier. When there is no address, the target gets the current identifier.
  EXPECT_EQ(identity.UseNicAddress(&target), 1);
  EXPECT_EQ(target, "ABCDEF012345");
  EXPECT_EQ(identity.UseNicAddress(), 1);
  EXPECT_EQ(identity.StationId(), "ABCDEF012345");  // no address: unchanged

  gNic = "00A0C9123456";
  EXPECT_EQ(identity.UseNicAddress(&target), 1);
  EXPECT_EQ(target, "00A0C9123456");
  EXPECT_EQ(identity.StationId(), "ABCDEF012345");
  EXPECT_EQ(identity.UseNicAddress(), 1);
  EXPECT_EQ(identity.StationId(), "00A0C9123456");
  ASSERT_EQ(identity.WriteFixed(), 1);
  EXPECT_EQ(station.Read("drives/C/kesta.id").substr(0, 12), "00A0C9123456");
}

TEST(StationIdentityTest, NoBootDriveNoIdentity) {
  testing::TestStation station("win95", "");
  // A good file on C does not help: without a boot drive in the registry Read fails rather than
  // trying C.
  station.Write("drives/C/kesta.id", Record("ABCDEF012345", 0, 0, 0, 0));
  StationIdentity identity(station.station(), &FakeNic);
  EXPECT_EQ(identity.Read(kProgram), 0);
  EXPECT_EQ(identity.bootDrive, kBootDriveUnknown);
}

}  // namespace
}  // namespace kvx
