/*
 * Checks drive detection on stations whose [drives] section describes the disks. DrivesPart fills
 * two lists, logical drives and physical ones; the tests compare them with the report lines and
 * with the records, part 21 for logical and 22 for physical. Windows 95 stations supply the
 * physical data as device parameters per drive letter, Windows NT stations as a geometry per disk
 * number, and each query has to fail on the other platform. The last test wraps the loaded station
 * to offer more drives than the part keeps.
 */
#include "detect/drives.h"

#include "detect1_fixture.h"

namespace detect1_test {
namespace {

TEST(SizeText, GroupsDigitsByThree) {
  // The edges are where a comma first appears, between 999 and 1000, and the largest 64-bit value,
  // whose twenty digits need six commas.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {2147483648ull, "2,147,483,648"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(kvx::SizeText(value), text);
}

// The geometry falls a little short of the full size on purpose of the check: C: gives 1023 * 128
// * 63 * 512 = 4,223,729,664 bytes, but 8388608 sectors of 512 bytes are 4,294,967,296. The
// expected size is the second, so it has to come from total_sectors. A: and E: have no sizes and
// must report 0.
const char* kWin95Drives =
    "[libraries]\nGetDiskFreeSpaceEx=yes\n"
    "[drives]\nA=removable\nC=fixed\nD=fixed\nE=cdrom\nF=remote\nG=ramdisk\n"
    "C.total=4294967296\nC.free=2147483648\nD.total=1073741824\nD.free=524288000\n"
    "G.total=1048576\nG.free=1024\n"
    "C.cylinders=1023\nC.heads=128\nC.sectors_per_track=63\nC.bytes_per_sector=512\n"
    "C.total_sectors=8388608\n"
    "D.cylinders=260\nD.heads=128\nD.sectors_per_track=63\nD.bytes_per_sector=512\n"
    "D.total_sectors=2097152\n";

// Drive numbers count letters from A: as 0, so C: is 2 and D: is 3. The report groups digits with
// commas and puts the description ahead of the sizes; the records hold plain digits, padded on the
// left to ten characters, with the description last as attribute 4.
TEST_F(Detect1Test, Windows95DrivesWithOneDiskAsCAndD) {
  Load(std::string(kWin95) + kWin95Drives, "", true);
  kvx::DrivesPart part(*station_);
  auto records = Run(part);
  EXPECT_EQ(ui_.lines,
            (std::vector<std::string>{" ",
                                      "Logical Drive Information:",
                                      "Logical Drive Letter.................A:",
                                      "Description..........................Removable Drive",
                                      "Free.................................0",
                                      "Total................................0",
                                      "Logical Drive Letter.................C:",
                                      "Description..........................Fixed",
                                      "Free.................................2,147,483,648",
                                      "Total................................4,294,967,296",
                                      "Logical Drive Letter.................D:",
                                      "Description..........................Fixed",
                                      "Free.................................524,288,000",
                                      "Total................................1,073,741,824",
                                      "Logical Drive Letter.................E:",
                                      "Description..........................CDROM Drive",
                                      "Free.................................0",
                                      "Total................................0",
                                      "Logical Drive Letter.................G:",
                                      "Description..........................RAM Disk",
                                      "Free.................................1,024",
                                      "Total................................1,048,576",
                                      " ",
                                      "Physical Drive Information:",
                                      "Physical Drive Type..................Fixed",
                                      "Drive Number.........................2",
                                      "Sectors Per Track....................63",
                                      "Max Heads............................128",
                                      "Max Cylinders........................1023",
                                      "CMOS Disk Type.......................0",
                                      "Physical Disk Size...................4,294,967,296",
                                      "Physical Drive Type..................Fixed",
                                      "Drive Number.........................3",
                                      "Sectors Per Track....................63",
                                      "Max Heads............................128",
                                      "Max Cylinders........................260",
                                      "CMOS Disk Type.......................0",
                                      "Physical Disk Size...................1,073,741,824"}));
  // The remote F: leaves no gap: G: is the fifth instance.
  EXPECT_EQ(records,
            (std::vector<std::string>{
                "21.1.1=A:",    "21.1.2=         0", "21.1.3=         0", "21.1.4=Removable Drive",
                "21.2.1=C:",    "21.2.2=2147483648", "21.2.3=4294967296", "21.2.4=Fixed",
                "21.3.1=D:",    "21.3.2= 524288000", "21.3.3=1073741824", "21.3.4=Fixed",
                "21.4.1=E:",    "21.4.2=         0", "21.4.3=         0", "21.4.4=CDROM Drive",
                "21.5.1=G:",    "21.5.2=      1024", "21.5.3=   1048576", "21.5.4=RAM Disk",
                "22.1.1=2",     "22.1.2=63",         "22.1.3=128",        "22.1.4=1023",
                "22.1.5=0",     "22.1.7=Fixed",      "22.1.8=4294967296", "22.2.1=3",
                "22.2.2=63",    "22.2.3=128",        "22.2.4=260",        "22.2.5=0",
                "22.2.7=Fixed", "22.2.8=1073741824"}));
  // The log shows the total sector count here, not the 63 sectors per track.
  EXPECT_TRUE(Logged("drive C: cyls = 1023 sectors = 8388608, heads = 128"));
  EXPECT_TRUE(Logged("found GetDiskFreeSpaceEx"));
  EXPECT_TRUE(
      Logged("GetDiskFreeSpaceEx(drive C:\\): totalBytes = 4294967296, totalFree = 2147483648"));
}

// The large call is missing in two ways: switched off by its key, and with no [libraries] section
// at all. Both must lead to the cluster call. Total and free are both above 2 GiB, so a total
// within that limit shows which call supplied it.
TEST_F(Detect1Test, WithoutTheLargeCallTheClusterCallIsUsed) {
  for (const char* libraries : {"[libraries]\nGetDiskFreeSpaceEx=no\n", ""}) {
    Load(std::string(kWin95) + libraries +
             "[drives]\nC=fixed\nC.total=4294967296\nC.free=3221225472\n",
         "", true);
    kvx::DrivesPart part(*station_);
    part.Detect();
    ASSERT_EQ(part.logical.size(), 1u);
    // Windows 95's cluster call stops at 2 GiB.
    EXPECT_LE(part.logical[0].totalBytes, 2147483648ull);
    // A lower bound instead of an exact figure leaves room for rounding to whole clusters, while
    // still ruling out an empty or far too small result.
    EXPECT_GT(part.logical[0].totalBytes, 2000000000ull);
    EXPECT_TRUE(Logged("trying to find GetDiskFreeSpaceEx"));
    // The search can fail at the function or already at the library, and each leaves its own line;
    // one of them is enough. 126 is the Windows error for a module that was not found.
    EXPECT_TRUE(Logged("getprocaddress failed") || Logged("loadlibrary kernel32 failed 126"));
    EXPECT_TRUE(part.physical.empty());  // no device parameters given
    // Each turn loads a new station, so the folder and the global state are renewed, and the log
    // lines of this turn are checked before that.
    TearDown();
    SetUp();
  }
}

// Each physical entry lists the media type, cylinders, heads, sectors per track and bytes per
// sector. The size is the product of the last four: 1023 * 64 * 32 * 512 = 1072693248, and 80 * 2
// * 18 * 512 = 1474560 for the floppy. Type 12 is reported as Fixed and 11 as Floppy. There is no
// physical2, so the search must go on past a gap, and the third record keeps the disk's own
// number, 3.
TEST_F(Detect1Test, WindowsNtDisksFromTheGeometryQuery) {
  Load(std::string(kWinNT) +
       "[libraries]\nGetDiskFreeSpaceEx=yes\n"
       "[drives]\nC=fixed\nC.total=1073741824\nC.free=1024\nC.cylinders=1023\n"
       "physical0=12,1023,64,32,512\nphysical1=12,4865,255,63,512\nphysical3=11,80,2,18,512\n");
  kvx::DrivesPart part(*station_);
  auto records = Run(part);
  ASSERT_EQ(part.physical.size(), 3u);
  // Heads and sectors per track are written as 0 although the size was worked out from them.
  // 40015987200 needs more than 32 bits and, with eleven digits, runs past the ten-character
  // padding uncut.
  EXPECT_EQ(records,
            (std::vector<std::string>{
                "21.1.1=C:",        "21.1.2=      1024",  "21.1.3=1073741824", "21.1.4=Fixed",
                "22.1.1=0",         "22.1.2=0",           "22.1.3=0",          "22.1.4=1023",
                "22.1.5=0",         "22.1.7=Fixed",       "22.1.8=1072693248", "22.2.1=1",
                "22.2.2=0",         "22.2.3=0",           "22.2.4=4865",       "22.2.5=0",
                "22.2.7=Fixed",     "22.2.8=40015987200", "22.3.1=3",          "22.3.2=0",
                "22.3.3=0",         "22.3.4=80",          "22.3.5=0",          "22.3.7=Floppy",
                "22.3.8=   1474560"}));
  EXPECT_EQ(ui_.lines[8], "Physical Drive Type..................Fixed");
  EXPECT_EQ(ui_.lines[10], "Sectors Per Track....................0");
}

// Each station is given the keys of the other platform's queries, so a failure shows that the
// platform decides and not a lack of data. Drive 2 is C:, the letter that the keys describe.
TEST_F(Detect1Test, DeviceControlsBelongToTheirPlatform) {
  Load(std::string(kWinNT) + "[drives]\nswapfile=C:\\WIN386.SWP\nC.cylinders=10\n");
  std::string path;
  EXPECT_FALSE(kvx::QuerySwapFile(*station_, path));
  kvx::DeviceParameters p;
  EXPECT_FALSE(kvx::GetDeviceParameters(*station_, 2, p));
  TearDown();
  SetUp();
  Load(std::string(kWin95) + "[drives]\nphysical0=12,1023,64,32,512\nC.bytes_per_sector=512\n");
  kvx::DiskGeometry g;
  EXPECT_FALSE(kvx::GetDriveGeometry(*station_, 0, g));
  EXPECT_FALSE(kvx::QuerySwapFile(*station_, path));  // no swapfile key: carry set
  // The sector size alone is the cluster call's; the drive has no device parameters.
  EXPECT_FALSE(kvx::GetDeviceParameters(*station_, 2, p));
}

// The refused entries are a geometry with three of its five numbers, one with a letter in place of
// a number, and a head count that is out of range.
TEST_F(Detect1Test, BadDriveGeometryStopsTheStation) {
  EXPECT_NE(LoadError(std::string(kWinNT) + "[drives]\nphysical0=12,1023,64\n"), "");
  EXPECT_NE(LoadError(std::string(kWinNT) + "[drives]\nphysical0=12,x,64,32,512\n"), "");
  EXPECT_NE(LoadError(std::string(kWin95) + "[drives]\nC.heads=70000\n"), "");
}

}  // namespace
}  // namespace detect1_test

namespace detect1_test {
namespace {

// The loaded station with a drive list of its own.
class ManyDrives : public platform::Files {
 public:
  // Keeps a reference to inner, so the wrapped Files must outlive this object; the root list is
  // its own.
  ManyDrives(platform::Files& inner, std::vector<std::string> roots)
      : inner_(inner), roots_(std::move(roots)) {}
  std::vector<std::string> GetLogicalDriveStrings() override { return roots_; }
  uint32_t GetDriveType(std::string_view root) override {
    // Clearing bit 0x20 turns an ASCII lower-case letter into upper case, 'a' (0x61) into 'A'
    // (0x41), so both spellings count as fixed drives. root must not be empty.
    const char c = static_cast<char>(root[0] & ~0x20);
    return c >= 'A' && c <= 'Z' ? platform::DRIVE_FIXED : platform::DRIVE_UNKNOWN;
  }
  // This and the calls below go straight to the loaded station, so only the drive list and the
  // drive types are made up.
  std::optional<platform::DiskFreeSpaceEx> GetDiskFreeSpaceEx(std::string_view r) override {
    return inner_.GetDiskFreeSpaceEx(r);
  }
  std::optional<platform::DiskFreeSpace> GetDiskFreeSpace(std::string_view r) override {
    return inner_.GetDiskFreeSpace(r);
  }
  std::unique_ptr<platform::FindHandle> FindFirstFile(std::string_view p, long* e) override {
    return inner_.FindFirstFile(p, e);
  }
  std::optional<uint32_t> GetFileAttributes(std::string_view p) override {
    return inner_.GetFileAttributes(p);
  }
  bool SetFileAttributes(std::string_view p, uint32_t a) override {
    return inner_.SetFileAttributes(p, a);
  }
  std::unique_ptr<platform::Stream> Open(std::string_view p, std::string_view m, long* e) override {
    return inner_.Open(p, m, e);
  }
  bool DeleteFile(std::string_view p) override { return inner_.DeleteFile(p); }
  bool MoveFile(std::string_view a, std::string_view b) override { return inner_.MoveFile(a, b); }
  bool CreateDirectory(std::string_view p) override { return inner_.CreateDirectory(p); }
  bool RemoveDirectory(std::string_view p) override { return inner_.RemoveDirectory(p); }
  std::string GetCurrentDirectory() override { return inner_.GetCurrentDirectory(); }
  bool SetCurrentDirectory(std::string_view p) override { return inner_.SetCurrentDirectory(p); }
  long GetLastError() override { return inner_.GetLastError(); }

 private:
  platform::Files& inner_;
  std::vector<std::string> roots_;
};

// A station that differs from inner only in files(), which lets a part see the made-up drive list
// while the rest comes from the loaded station. It owns neither object, so both must outlive it.
class WithFiles : public platform::Station {
 public:
  WithFiles(platform::Station& inner, platform::Files& files) : inner_(inner), files_(files) {}
  platform::Registry& registry() override { return inner_.registry(); }
  platform::Files& files() override { return files_; }
  platform::Profile& profile() override { return inner_.profile(); }
  platform::System& system() override { return inner_.system(); }
  platform::Clock& clock() override { return inner_.clock(); }
  platform::Processor& processor() override { return inner_.processor(); }
  platform::Ports& ports() override { return inner_.ports(); }
  platform::DeviceIo& devices() override { return inner_.devices(); }
  platform::Network& network() override { return inner_.network(); }
  platform::Libraries& libraries() override { return inner_.libraries(); }
  platform::Ui& ui() override { return inner_.ui(); }
  // Passes through, so setting a UI here also changes it for the wrapped station.
  void SetUi(platform::Ui* ui) override { inner_.SetUi(ui); }

 private:
  platform::Station& inner_;
  platform::Files& files_;
};

// 26 upper-case roots and 7 lower-case ones make 33, one more than the part keeps. All count as
// fixed drives and their letters all have device parameters, so both lists reach the limit of 32
// and the last root is dropped without Detect failing.
TEST_F(Detect1Test, ThirtyThreeDrivesKeepThirtyTwoRecordsOfEachKind) {
  std::string ini = std::string(kWin95) + "[drives]\n";
  std::vector<std::string> roots;
  for (char c = 'A'; c <= 'Z'; ++c) {
    roots.push_back(std::string(1, c) + ":\\");
    // These keys give every letter device parameters; without them the physical list would stay
    // empty, whatever the drive list says.
    ini += std::string(1, c) + ".cylinders=100\n" + std::string(1, c) + ".total_sectors=1000\n";
  }
  // Lower-case letters are the same drives again.
  for (char c = 'a'; c <= 'g'; ++c) roots.push_back(std::string(1, c) + ":\\");
  ASSERT_EQ(roots.size(), 33u);
  platform::Station& loaded = Load(ini);
  // The order of declaration matters: files refers to the loaded station, station to files and
  // part to station, and they are destroyed in reverse. The part gets the wrapper, not station_,
  // or it would see the ordinary drive list.
  ManyDrives files(loaded.files(), roots);
  WithFiles station(loaded, files);
  kvx::DrivesPart part(station);
  EXPECT_EQ(part.Detect(), 1);
  EXPECT_EQ(part.logical.size(), 32u);
  // Index 26 is the first lower-case root, "a:\", which shows that repeated letters are kept as
  // entries of their own.
  EXPECT_EQ(part.logical[26].letter, 'A');  // upper case
  EXPECT_EQ(part.physical.size(), 32u);
  // The report must also cope with both lists at their limit.
  EXPECT_EQ(part.Display(sink_), 1);
}

}  // namespace
}  // namespace detect1_test
