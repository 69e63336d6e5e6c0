// The station's vendor libraries through the detectors: the Compaq calls and their log lines,
// ASPI requests that complete late or never (on the station's clock), and NetWare.
#include <chrono>

#include "detect/compaq.h"
#include "detect/network.h"
#include "detect/scsi.h"
#include "detect2_fixture.h"

namespace detect2_test {
namespace {

// The tests that read Log() add this section to their station. It ends in a newline, so another
// section can follow it directly.
const std::string kLog = "[environment]\nKESTADBG=1\n";

class LibrariesTest : public Detect2Test {};

TEST_F(LibrariesTest, CompaqMissingLibraryAndExport) {
  Load(std::string(kWin95) + kLog);
  StartLog();
  // The stale text shows that a failed call still clears its output. Only cpqIsCompaq puts its
  // name in the log line.
  std::string text = "stale";
  EXPECT_EQ(kvx::cpqIsCompaq(*station_), 0);
  EXPECT_EQ(kvx::cpqGetSerialNum(*station_, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(kvx::cpqWriteAssetTag(*station_, "X1"), 0);
  EXPECT_EQ(Log(), (Lines{"LoadLibrary failed (cpqIsCompaq)", "LoadLibrary failed",
                          "LoadLibrary failed"}));

  // The library now loads but lacks one export. The station names it in decorated form,
  // _cpqGetBoardRev@4, while the log gives the plain name. cpqIsCompaq still succeeds, so a
  // missing export fails only the call that needs it.
  Load(std::string(kWin95) + kLog +
       "[libraries]\nKSTHK32=yes\n[compaq]\nboard_revision=C\nmissing=_cpqGetBoardRev@4\n");
  StartLog();
  EXPECT_NE(kvx::cpqIsCompaq(*station_), 0);
  EXPECT_EQ(kvx::cpqGetBoardRev(*station_, text), 0);
  EXPECT_EQ(Log(), Lines{"GetProcAddr failed (cpqGetBoardRev)"});
}

TEST_F(LibrariesTest, CompaqAssetTagWriteAndNtShortCut) {
  Load(std::string(kWin95) + "[libraries]\nKSTHK32=yes\n[compaq]\nasset_tag=OLD\n");
  std::string tag;
  // The tag is read back through the library, so a return value other than 0 is not taken alone as
  // proof of the write.
  ASSERT_NE(kvx::cpqWriteAssetTag(*station_, "NEW-17"), 0);
  kvx::cpqGetAssetTag(*station_, tag);
  EXPECT_EQ(tag, "NEW-17");

  Load(std::string(kWin95) + "[libraries]\nKSTHK32=yes\n[compaq]\nwrite_asset_tag=no\n");
  EXPECT_EQ(kvx::cpqWriteAssetTag(*station_, "NEW-17"), 0);

  // Windows NT never loads the library, even when the station has it.
  Load(std::string(kWinNT) + kLog + "[libraries]\nKSTHK32=yes\n[compaq]\nasset_tag=OLD\n");
  StartLog();
  tag = "stale";
  std::string description = "stale";
  EXPECT_EQ(kvx::cpqIsCompaq(*station_), 0);
  EXPECT_EQ(kvx::cpqGetAssetTag(*station_, tag), 0);
  // On NT the results differ by call: 0 from cpqIsCompaq and cpqGetAssetTag, but 1 from
  // cpqGetMonitorInfo and cpqWriteAssetTag, although nothing is read or written. The outputs are
  // cleared all the same, and the empty log shows that no load was tried, since a failed one would
  // leave a line.
  EXPECT_EQ(kvx::cpqGetMonitorInfo(*station_, tag, description), 1);
  EXPECT_EQ(kvx::cpqWriteAssetTag(*station_, "NEW"), 1);
  EXPECT_EQ(tag + description, "");
  EXPECT_TRUE(Log().empty());
}

TEST_F(LibrariesTest, AspiRequestThatNeverCompletesCostsNoRealTime) {
  Load(std::string(kWin95) + kLog +
       "[aspi]\nadapters=1\nadapter0=7,AHA-2940\n"
       "target1=0,QUANTUM,FIREBALL,A1B2,never\n"
       "target4=0,QUANTUM,EMPTY,0001,delay=29999\n");
  StartLog();
  // Tick counts are unsigned, so the difference taken below stays right even if the counter wraps.
  const uint32_t before = station_->clock().GetTickCount();
  const auto start = std::chrono::steady_clock::now();
  kvx::ScsiPart part(*station_);
  PartRun run = Run(part);
  const auto real = std::chrono::steady_clock::now() - start;

  // The station's clock must move by at least 59999 ms while real time stays under two seconds, so
  // the waits have to advance that clock instead of sleeping. A delay of 29999 is the last
  // millisecond before the 30000 ms time-out, which is why target 4 is still found.
  EXPECT_LT(real, std::chrono::seconds(2));
  // One full time-out for target 1, almost one for target 4.
  EXPECT_GE(station_->clock().GetTickCount() - before, 30000u + 29999u);
  EXPECT_FALSE(part.devices[1]);
  ASSERT_TRUE(part.devices[4]);
  // The product keeps its padding to the 16 characters of a SCSI inquiry field: EMPTY and eleven
  // spaces.
  EXPECT_EQ(part.devices[4]->product, "EMPTY           ");
  EXPECT_EQ(Log(), (Lines{"waiting for response from ASPI", "  timed out waiting for response",
                          "waiting for response from ASPI", "  received response"}));
}

TEST_F(LibrariesTest, AspiWithoutAdaptersOrWithAFailingInquiry) {
  // No section, no adapters, a failing adapter inquiry and no library all end alike: Detect
  // returns 1 and the part shows and writes nothing. Only the failing inquiry has its log line
  // checked.
  for (const char* aspi : {"", "[aspi]\nadapters=0\n", "[aspi]\nadapters=1\nadapter0=7,X,fail\n",
                           "[libraries]\nWNASPI32=no\n"}) {
    Load(std::string(kWin95) + kLog + aspi);
    StartLog();
    kvx::ScsiPart part(*station_);
    PartRun run = Run(part);
    EXPECT_EQ(run.detect, 1);
    EXPECT_TRUE(run.lines.empty()) << aspi;
    EXPECT_TRUE(run.records.empty()) << aspi;
    if (std::string(aspi).find("fail") != std::string::npos) {
      EXPECT_EQ(Log(), Lines{"HA Inquiry failed"});
    }
  }
}

TEST_F(LibrariesTest, AspiDeviceWithEmptyProductIsAbsent) {
  Load(std::string(kWin95) + "[aspi]\nadapters=1\nadapter0=7,AHA-2940\ntarget2=0,SEAGATE,,0021\n");
  kvx::ScsiPart part(*station_);
  Run(part);
  // The adapter is still reported, so the missing device comes from its empty product field and
  // not from a failed adapter.
  EXPECT_EQ(part.adapterPresent, 1);
  EXPECT_FALSE(part.devices[2]);
}

TEST_F(LibrariesTest, MalformedAspiSectionNamesItsLine) {
  const std::string error =
      LoadError(std::string(kWin95) + "[aspi]\nadapters=1\ntarget3=5,TOSHIBA\n");
  EXPECT_NE(error.find("station.ini:"), std::string::npos) << error;
  EXPECT_NE(error.find("target3"), std::string::npos) << error;
}

TEST_F(LibrariesTest, NetWareLoginServer) {
  // Naming a server is enough for a login; CALWIN32 need not be listed as well.
  Load(std::string(kWin95) + "[network]\nnetware_server=FS1\n");
  kvx::CNet logged(*station_);
  logged.Detect();
  EXPECT_EQ(logged.loginServer, "FS1");

  // The client library without a connection, and no library at all.
  for (const char* ini : {"[libraries]\nCALWIN32=yes\n", ""}) {
    Load(std::string(kWin95) + ini);
    kvx::CNet net(*station_);
    net.Detect();
    EXPECT_EQ(net.loginServer, "") << ini;
  }
}

}  // namespace
}  // namespace detect2_test
