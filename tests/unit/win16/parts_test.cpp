// Pieces of the 16-bit agent that its runs on the sample stations do not reach: the user-name
// chooser's order, the operating-system part below DOS 4 and on an unknown DR-DOS, a missing
// environment block, and where system files are looked for without a boot drive.
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "win16/operating_system.h"
#include "win16/run_control.h"
#include "win16_fixture.h"

namespace win16_test {
namespace {

class PartsTest : public Win16Fixture {};

// The two networks carry different user names, so the name that comes back tells which network
// answered.
constexpr const char kNetWareUser[] =
    "[netware]\naddress=0000A1B2,00001B2C3D4E\nconnection=1\nuser=NWUSER\nserver=FS1\n";
constexpr const char kLanManUser[] = "[lanman]\ncomputer=WKS1\nuser=LMUSER\n";

// The word only sets the order. An empty word or NOVELL asks NetWare first and "lanman2" asks LAN
// Manager first; when the first network has no user, the other one's is taken. The result is 0
// only where neither has a user.
TEST_F(PartsTest, TheChooserAsksTheNetworkTheWordNamesFirst) {
  const struct {
    std::string ini;
    const char* word;
    int result;
    const char* name;
  } kCases[] = {
      {std::string(kNetWareUser) + kLanManUser, "", 1, "NWUSER"},
      {std::string(kNetWareUser) + kLanManUser, "lanman2", 1, "LMUSER"},
      {std::string(kNetWareUser) + kLanManUser, "NOVELL", 1, "NWUSER"},
      // NetWare without a user on the connection: LAN Manager's user.
      {"[netware]\nconnection=1\n" + std::string(kLanManUser), "NOVELL", 1, "LMUSER"},
      {kLanManUser, "NOVELL", 1, "LMUSER"},
      {"[lanman]\ncomputer=WKS1\n", "", 0, ""},
      {"", "LANMAN", 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ini + " word " + c.word);
    Ini(c.ini);
    platform::Station& s = Load();
    // A name left over from before must not survive a failure: the last two cases expect it to be
    // emptied.
    std::string name = "stale";
    EXPECT_EQ(kvx::win16::ChooseUserName(s, name, c.word), c.result);
    EXPECT_EQ(name, c.name);
    // Destroys this case's station before the next one rewrites station.ini. Load alone would
    // build the new station while the old one still existed.
    station_.reset();
  }
}

TEST_F(PartsTest, BelowDos4TheBootDriveIsEmpty) {
  Ini("[dos]\nversion=3.30\noem=0\nboot=C\n[windows]\nmode=enhanced\n");
  platform::Station& s = Load();
  kvx::win16::OperatingSystemPart os(s);
  ASSERT_EQ(os.Detect(), 1);
  EXPECT_EQ(os.osName, "DOS");
  EXPECT_EQ(os.majorVersion, 3);
  EXPECT_EQ(os.minorVersion, 30);
  EXPECT_EQ(os.dosLocation, 1);
  EXPECT_EQ(os.vendor, "IBM");
  EXPECT_EQ(os.bootDrive, "");
  EXPECT_EQ(os.countryCode, 1);  // WIN.INI without [intl]
}

// Detect still succeeds and keeps the raw code 1099h, so the report can tell an unknown DR-DOS
// from none. The vendor stays empty here, although the OEM number 7 looked up by itself gives
// UNKNOWN.
TEST_F(PartsTest, AnUnknownDrDosCodeLeavesNameAndVersionEmpty) {
  Ini("[dos]\ndrdos=0x1099\noem=7\n");
  platform::Station& s = Load();
  kvx::win16::OperatingSystemPart os(s);
  ASSERT_EQ(os.Detect(), 1);
  EXPECT_EQ(os.isDrDos, 1);
  EXPECT_EQ(os.drDosVersionCode, 0x1099);
  EXPECT_EQ(os.osName, "");
  EXPECT_EQ(os.majorVersion, 0);
  EXPECT_EQ(os.vendor, "");
  EXPECT_EQ(kvx::win16::DosVendor(7), std::string("UNKNOWN"));
}

// A missing block is no error to the caller: Detect and Write both return 1, and only the failed
// flag records it.
TEST_F(PartsTest, WithoutAnEnvironmentBlockThePartShowsAndWritesNothing) {
  Ini("[windows]\nenvironment=no\n");
  platform::Station& s = Load();
  kvx::win16::EnvironmentPart env(s);
  ASSERT_EQ(env.Detect(), 1);
  EXPECT_EQ(env.failed, 1);
  kvx::ReportSink sink(&ui_);
  env.Display(sink);
  EXPECT_TRUE(ui_.lines.empty());
  kvx::InventoryFile file(s.files(), "C:\\OUT.NHW");
  ASSERT_TRUE(file.Open());
  EXPECT_EQ(env.Write(file), 1);
  // The file is closed before it is read back, so that output still held in a buffer would show
  // up.
  file.Close();
  EXPECT_EQ(Read("drives/C/OUT.NHW"), "");
}

// Covers three kinds of location: 1 is the boot drive's root, 2 a search along PATH, 3 the
// directory where SYSTEM.INI is found. Each falls back to the entry's own directory when its
// search gives nothing.
TEST_F(PartsTest, SystemFilesWithoutABootDriveOrAlongPath) {
  Ini("[dos]\nversion=3.30\n[environment]\nPATH=C:\\W\n");
  Write("drives/C/W/SYSTEM.INI", "");
  Write("drives/C/W/TOOLS.INI", "");
  platform::Station& s = Load();
  // Starts from an empty path on each call, so no result can leak into the next check.
  auto locate = [&](uint16_t location, const char* name, const char* directory) {
    std::string path;
    kvx::win16::LocateSystemFile(s, kvx::SystemFileItem{location, name, directory}, path);
    return path;
  };
  // No boot drive below DOS 4: the entry's own directory.
  EXPECT_EQ(locate(1, "CONFIG.SYS", "C:\\"), "C:\\CONFIG.SYS");
  // An empty directory adds no backslash, which leaves the bare file name.
  EXPECT_EQ(locate(1, "CONFIG.SYS", ""), "CONFIG.SYS");
  EXPECT_EQ(locate(2, "TOOLS.INI", ""), "C:\\W\\TOOLS.INI");
  EXPECT_EQ(locate(2, "NONE.INI", "D:\\X"), "D:\\X\\NONE.INI");
  // The test writes no WIN.INI, so the answer rests on SYSTEM.INI alone: its directory is joined
  // to the name without a check that the file is there.
  EXPECT_EQ(locate(3, "WIN.INI", ""), "C:\\W\\WIN.INI");
  fs::remove(dir_ / "drives/C/W/SYSTEM.INI");
  EXPECT_EQ(locate(3, "WIN.INI", "C:\\ELSE"), "C:\\ELSE\\WIN.INI");
}

}  // namespace
}  // namespace win16_test
