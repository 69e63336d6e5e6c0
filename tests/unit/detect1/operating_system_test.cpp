/*
 * Checks the operating system and environment parts, from the station and registry text to the
 * values they detect, the lines they show and the records they write. Most tests load a station,
 * build the part on it and let Run give back the records while the lines collect in ui_. Several
 * tests call Detect alone and read the part's fields. What is shown and what is written can
 * differ, so both are compared.
 */
#include "detect/operating_system.h"

#include "detect1_fixture.h"

namespace detect1_test {
namespace {

const char* kProductKey =
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\ProductOptions]\n";
// SystemRoot is on D: while the NT station's Windows directory is on C:, which shows that the boot
// drive comes from this value and the directory does not. PagingFiles holds two strings parted by
// a zero byte, and just the first is expected as the swap file location.
const char* kNtPaging =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
    "\"SystemRoot\"=\"D:\\\\WINNT\"\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory "
    "Management]\n"
    "\"PagingFiles\"=hex(7):43,3a,5c,70,61,67,65,66,69,6c,65,2e,73,79,73,20,33,32,20,36,34,00,"
    "44,3a,5c,78,00,00\n\n";

// Upper and lower case do not matter. An empty type counts as unknown, whereas a missing registry
// value leaves the name blank, as the first case of WindowsNtNamesFollowTheProductType shows.
TEST(ProductType, MapsTheThreeKnownTypes) {
  EXPECT_EQ(kvx::ProductTypeText("WinNT"), "Workstation");
  EXPECT_EQ(kvx::ProductTypeText("servernt"), "Server");
  EXPECT_EQ(kvx::ProductTypeText("lAnMaNnT"), "Advanced Server");
  EXPECT_EQ(kvx::ProductTypeText("Enterprise"), "Unknown Type [Server?]");
  EXPECT_EQ(kvx::ProductTypeText(""), "Unknown Type [Server?]");
}

TEST_F(Detect1Test, WindowsNtWorkstation) {
  // The page file size is given in bytes and reported in KB: 41943040 / 1024 = 40960.
  Load(std::string(kWinNT) + "[system]\ncountry=49\n[memory]\navail_pagefile=41943040\n",
       std::string(kProductKey) + "\"ProductType\"=\"WinNT\"\n\n" + kNtPaging);
  kvx::OperatingSystemPart part(*station_);
  auto records = Run(part);
  EXPECT_EQ(
      ui_.lines,
      (std::vector<std::string>{
          " ", "Operating System Information:",
          "Operating System Name................Windows NT Workstation Build "
          "1381 Service Pack 3",
          "Operating System Version.............4.0",
          "Operating System Vendor..............Microsoft",
          "Boot Drive...........................D:", "Country Code.........................49",
          "Windows Directory....................C:\\WINNT",
          "Windows Swap File Location...........C:\\pagefile.sys 32 64",
          "Windows Swap File Size...............40960KB",
          "Windows Swap File Type...............Permanent"}));
  EXPECT_EQ(records, (std::vector<std::string>{
                         "6.1.1=Windows NT Workstation Build 1381 Service Pack 3", "6.1.2=4.0",
                         "6.1.3=C:\\WINNT", "6.1.4=C:\\pagefile.sys 32 64", "6.1.5=40960",
                         "6.1.6=Permanent", "6.1.7=Microsoft", "6.1.8=D:", "6.1.9=49"}));
}

TEST_F(Detect1Test, WindowsNtNamesFollowTheProductType) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "Windows NT  Build 1381 Service Pack 3"},  // no value: two blanks in a row
      {"\"ProductType\"=\"LANMANNT\"\n", "Windows NT Advanced Server Build 1381 Service Pack 3"},
      {"\"ProductType\"=\"ServerNT\"\n", "Windows NT Server Build 1381 Service Pack 3"},
      {"\"ProductType\"=\"Terminal\"\n",
       "Windows NT Unknown Type [Server?] Build 1381 Service Pack 3"},
  };
  for (const auto& [value, name] : cases) {
    Load(kWinNT, std::string(kProductKey) + value);
    kvx::OperatingSystemPart part(*station_);
    part.Detect();
    EXPECT_EQ(part.osName, name);
    // Without the paging key the location stays empty, the size still comes from memory.
    EXPECT_EQ(part.swapFileLocation, "");
    // Each case needs a fresh station and clean shared state. This comes last in the loop because
    // the part was built on the station that goes away here. The final SetUp leaves a fixture for
    // the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(Detect1Test, Windows95WithSwapFileAndTrailingBlank) {
  Load(std::string(kWin95) + "[system]\ncountry=1\n[drives]\nC=fixed\nswapfile=C:\\WIN386.SWP\n",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup]\n"
       "\"BootDir\"=\"C:\\\\\"\n");
  kvx::OperatingSystemPart part(*station_);
  auto records = Run(part);
  // The blank after the build number stays in the field, but the record below is expected without
  // it.
  EXPECT_EQ(part.osName, "Windows 95 Build 950 ");
  EXPECT_EQ(ui_.lines[8], "Windows Swap File Location...........C:\\WIN386.SWP");
  // The type follows the location directly: no size line is shown, although the size is still
  // written as 6.1.5=0.
  EXPECT_EQ(ui_.lines[9], "Windows Swap File Type...............Permanent");
  EXPECT_EQ(records, (std::vector<std::string>{"6.1.1=Windows 95 Build 950", "6.1.2=4.0",
                                               "6.1.3=C:\\WINDOWS", "6.1.4=C:\\WIN386.SWP",
                                               "6.1.5=0", "6.1.6=Permanent", "6.1.7=Microsoft",
                                               "6.1.8=C:", "6.1.9=1"}));
}

TEST_F(Detect1Test, Windows95WithoutSwapFileOrBootDir) {
  Load(kWin95);
  kvx::OperatingSystemPart part(*station_);
  auto records = Run(part);
  EXPECT_EQ(part.swapFileLocation, "");
  EXPECT_EQ(part.bootDrive, "");
  EXPECT_EQ(ui_.lines[5], "Boot Drive...........................");
  // Empty texts get no record, so 6.1.4 and 6.1.8 are absent, while numbers are written even when
  // they are 0. The boot drive line is still shown, with nothing after the dots.
  EXPECT_EQ(records, (std::vector<std::string>{"6.1.1=Windows 95 Build 950", "6.1.2=4.0",
                                               "6.1.3=C:\\WINDOWS", "6.1.5=0", "6.1.6=Permanent",
                                               "6.1.7=Microsoft", "6.1.9=0"}));
}

TEST_F(Detect1Test, EnvironmentCountsBytesAndNumbersPositions) {
  Load(std::string(kWin95) + "[environment]\nA=1\nPATH=C:\\\nEMPTY=\nTEMP=C:\\TEMP\n");
  kvx::EnvironmentPart part(*station_);
  auto records = Run(part);
  // Each string counts its length + 2, and 1 for the end: 5 + 10 + 8 + 14 + 1.
  EXPECT_EQ(part.usedBytes, 38);
  // EMPTY= is neither shown nor written, but it keeps its position and its 8 bytes in the total.
  // That is why TEMP is string 4 and its records are 16.4.
  EXPECT_EQ(ui_.lines,
            (std::vector<std::string>{
                " ", "Environment Information:", "Environment Size Allocated...........38",
                "Environment Size Free (Bytes)........0", "Environment Size Free (Percent)......0%",
                "Environment String   1...............A=1",
                "Environment String   2...............PATH=C:\\",
                "Environment String   4...............TEMP=C:\\TEMP"}));
  EXPECT_EQ(records, (std::vector<std::string>{"15.1.1=38", "15.1.2=0", "15.1.3=0%", "16.1.1=A",
                                               "16.1.2=1", "16.2.1=PATH", "16.2.2=C:\\",
                                               "16.4.1=TEMP", "16.4.2=C:\\TEMP"}));
  // The cursor has to be back at the start once the run is over.
  EXPECT_EQ(part.readCursor, 0);
}

TEST_F(Detect1Test, EnvironmentOfLengthsThreeAndEight) {
  Load(std::string(kWin95) + "[environment]\nA=1\nPATH=C:\\\n");
  kvx::EnvironmentPart part(*station_);
  part.Detect();
  // The strings take 3 + 2 and 8 + 2 bytes, plus 1 for the end, which makes 16. The allocated size
  // is the same number, so nothing is free.
  EXPECT_EQ(part.usedBytes, 16);
  EXPECT_EQ(part.allocatedBytes, 16);
  EXPECT_EQ(part.FreeBytes(), 0);
  EXPECT_EQ(part.FreePercent(), 0);
}

TEST_F(Detect1Test, EnvironmentLimits) {
  std::string env = "[environment]\n";
  const std::string longValue(600, 'v');
  env += "LONG=" + longValue + "\n";
  // LONG is string 1 and the names start at V2, so the number in a name is its position. That
  // makes 1030 strings, six more than the part keeps.
  for (int i = 2; i <= 1030; ++i) env += "V" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  Load(std::string(kWin95) + env);
  kvx::EnvironmentPart part(*station_);
  auto records = Run(part);
  EXPECT_EQ(part.stringCount, 1024);  // further strings are left out
  EXPECT_EQ(part.failed, 0);
  // Values are cut to 511 characters; positions past 255 are shown but not written.
  EXPECT_EQ(records[4], "16.1.2=" + std::string(511, 'v'));
  EXPECT_EQ(records.back(), "16.255.2=255");
  EXPECT_EQ(ui_.lines.back(), "Environment String 1024...............V1024=1024");
}

}  // namespace
}  // namespace detect1_test
