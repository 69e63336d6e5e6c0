// The shared identity database kestaid.db of stations booted from the network: whole
// records read, the station's record updated where it stands, the others never touched.
#include <cstring>

#include "agent/build.h"
#include "agent/station_identity.h"
#include "win16/boot.h"
#include "win16/run_control.h"
#include "win16_fixture.h"

namespace win16_test {
namespace {

// The path as the fixture's Read and Write take it; the agent sees the same file as
// F:\AGENT\kestaid.db, which Run checks.
constexpr const char* kDatabase = "drives/F/AGENT/kestaid.db";

// Builds the 28 bytes of one record: 12 of identifier, cut or filled with NULs, then four times of
// 4 bytes, low byte first. The times count up from the first, so a value read from the wrong field
// shows: 886000000 for hardware gives 886000001 for software.
std::string Record(const std::string& id, uint32_t hardware) {
  std::string r = id.substr(0, 12);
  r.resize(12, '\0');
  for (uint32_t t : {hardware, hardware + 1, hardware + 2, hardware + 3})
    for (int i = 0; i < 4; ++i) r += static_cast<char>(t >> (8 * i));
  return r;
}

// Stations' identifiers of the form 0000000000NN..., unlike the station's own.
std::string Others(int count) {
  std::string db;
  for (int i = 0; i < count; ++i) {
    // Twelve digits and the terminating NUL.
    char id[13];
    std::snprintf(id, sizeof id, "%012d", i);
    db += Record(id, 880000000u + static_cast<uint32_t>(i));
  }
  return db;
}

// Each test lays out a database, or none, and calls Run, then compares the bytes left on the drive
// and what the run had read before its update.
class IdentityDatabaseTest : public Win16Fixture {
 protected:
  void SetUp() override {
    Win16Fixture::SetUp();
    // The build is global to the process, so TearDown sets it back to null for the tests that
    // follow.
    kvx::SetAgentBuild(&kvx::win16::Agent16());
    Ini("[dos]\nboot=F\n[drives]\nF=remote\n"
        "[netware]\naddress=0000A1B2,0080C8AABBCC\nconnection=1\nserver=FS1\n");
    Write("drives/F/AGENT/KESTA16.EXE", "MZ");
  }
  void TearDown() override {
    kvx::SetAgentBuild(nullptr);
    Win16Fixture::TearDown();
  }
  // One run's identity: read, the times set, written.
  void Run() {
    platform::Station& s = Load();
    kvx::StationIdentity identity(s);
    ASSERT_EQ(identity.Read("F:\\AGENT\\KESTA16.EXE"), 1);
    EXPECT_EQ(identity.bootState, kvx::win16::kBootNetwork);
    EXPECT_EQ(identity.path, "F:\\AGENT\\kestaid.db");
    // Copied before SetTimes, so the tests see the record as it was found.
    read_ = identity.record;
    // Only the hardware time becomes the run's; the zeros leave the other three as read.
    identity.SetTimes(1, 0, 0, 0);
    ASSERT_EQ(identity.WriteFixed(), 1);
    station_.reset();
  }
  kvx::IdentityRecord read_;
};

TEST_F(IdentityDatabaseTest, UpdatesTheStationsRecordInPlaceAmongAThousand) {
  std::string before = Others(1000);
  // Record 500 starts at byte 14000; a replacement of equal length keeps the later records in
  // place.
  before.replace(500 * 28, 28, Record("0080C8AABBCC", 886000000));
  Write(kDatabase, before);
  Run();
  EXPECT_EQ(std::string(read_.stationId, 12), "0080C8AABBCC");
  EXPECT_EQ(read_.lastHardware, 886000000u);
  EXPECT_EQ(read_.lastSoftware, 886000001u);
  const std::string after = Read(kDatabase);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 500 * 28), before.substr(0, 500 * 28));
  EXPECT_EQ(after.substr(501 * 28), before.substr(501 * 28));
  kvx::IdentityRecord written = kvx::DecodeIdentityRecord(
      reinterpret_cast<const uint8_t*>(after.data()) + 500 * 28, 28);
  EXPECT_EQ(std::string(written.stationId, 12), "0080C8AABBCC");
  EXPECT_EQ(written.lastHardware, 890039700u);  // the run's time
  EXPECT_EQ(written.lastSoftware, 886000001u);
}

TEST_F(IdentityDatabaseTest, AddsANewStationAfterTheLastWholeRecord) {
  const std::string others = Others(3);
  // The 8 stray bytes make the file 92 long; the new record goes in at 84, over them, which gives
  // 112.
  Write(kDatabase, others + "TORN-OFF");
  Run();
  EXPECT_EQ(read_.lastHardware, 0u);  // not there: a new station
  const std::string after = Read(kDatabase);
  ASSERT_EQ(after.size(), 4u * 28);
  EXPECT_EQ(after.substr(0, 3 * 28), others);
  EXPECT_EQ(after.substr(3 * 28, 12), "0080C8AABBCC");
  // The next run finds it there and keeps one record per station.
  Run();
  EXPECT_EQ(Read(kDatabase).size(), 4u * 28);
  EXPECT_EQ(read_.lastHardware, 890039700u);
}

TEST_F(IdentityDatabaseTest, CreatesTheDatabaseAndTakesTheFirstMatch) {
  Run();
  // The four bytes are 890039700, low byte first.
  EXPECT_EQ(Read(kDatabase), Record("0080C8AABBCC", 0).substr(0, 12) +
                                 std::string("\x94\xED\x0C\x35", 4) + std::string(12, '\0'));
  Write(kDatabase, Record("0080C8AABBCC", 100) + Record("0080C8AABBCC", 200));
  Run();
  EXPECT_EQ(read_.lastHardware, 100u);
  // The second record with the same identifier keeps its bytes.
  EXPECT_EQ(Read(kDatabase).substr(28), Record("0080C8AABBCC", 200));
}

}  // namespace
}  // namespace win16_test
