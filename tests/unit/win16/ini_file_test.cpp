// The agent's own INI reader and its search for SYSTEM.INI.
#include "win16/ini_file.h"

#include "win16_fixture.h"

namespace win16_test {
namespace {

// Adds nothing to the fixture. Each test calls Ini first and Load after it, because Load builds
// the station from the files already in the folder.
class IniFileTest : public Win16Fixture {};

// Runs every text through one reader call on a freshly loaded station. The cases share the folder,
// so each one overwrites the station.ini and TEST.INI of the case before.
TEST_F(IniFileTest, ReadsValuesAsTheAgentsReaderDoes) {
  const struct {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    // The size counts the closing zero, as a C buffer does: a size of 5 leaves room for "1234" out
    // of 123456789.
    size_t size;
    const char* expected;
  } kCases[] = {
      {"blanks around the equals sign", "[boot.description]\r\nnetwork.drv = Novell NetWare\r\n",
       "boot.description", "network.drv", 256, "Novell NetWare"},
      {"names without regard to case", "[Boot.Description]\nNETWORK.DRV=x\n", "boot.description",
       "network.drv", 256, "x"},
      {"a key must match whole", "[boot]\nnetwork.drvx=wrong\nnetwork.drv=right\n", "boot", "network.drv",
       256, "right"},
      {"the first equals sign splits", "[s]\nk=a=b\n", "s", "k", 256, "a=b"},
      {"a section runs on into the next one", "[boot.description]\ndisplay.drv=VGA\n[386Enh]\nnetwork.drv=LM\n",
       "boot.description", "network.drv", 256, "LM"},
      {"an empty line ends the section", "[s]\na=1\n\nk=late\n", "s", "k", 256, "dflt"},
      {"a blank line counts as empty", "[s]\na=1\n \t\r\nk=late\n", "s", "k", 256, "dflt"},
      {"no such section", "[other]\nk=v\n", "s", "k", 256, "dflt"},
      {"the byte FFh ends the file", "[s]\n\xFFk=v\n", "s", "k", 256, "dflt"},
      {"control characters trimmed", "\t[s]\x01\n  k=v  \x02\n", "s", "k", 256, "v"},
      {"cut to the buffer", "[s]\nk=123456789\n", "s", "k", 5, "1234"},
      {"no line feed at the end", "[s]\nk=last", "s", "k", 256, "last"},
      {"an empty value", "[s]\nk=\nz=1\n", "s", "k", 256, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Ini("");
    Write("drives/C/TEST.INI", c.text);
    platform::Station& s = Load();
    // The seed differs from every expected value, so a case passes only if the reader really
    // writes the value, even where it must come out empty.
    std::string value = "unchanged";
    const int length = kvx::win16::ReadIniValue(s, c.section, c.key, "dflt", value, c.size, "C:\\TEST.INI");
    EXPECT_EQ(value, c.expected);
    // The length returned is that of the text after the cut, 4 for the buffer of 5, and not the
    // length in the file.
    EXPECT_EQ(length, static_cast<int>(value.size()));
  }
}

// The line of 100000 characters is longer than a 16-bit length can count (65535), and the section
// must still be in force after it. A missing file differs from a missing key: the result is 0 and
// the value keeps its old text, without the default.
TEST_F(IniFileTest, LongLinesAndMissingFiles) {
  Ini("");
  Write("drives/C/TEST.INI", "[s]\n" + std::string(100000, 'x') + "\nk=v\n");
  platform::Station& s = Load();
  std::string value = "unchanged";
  EXPECT_EQ(kvx::win16::ReadIniValue(s, "s", "k", "", value, 256, "C:\\TEST.INI"), 1);
  EXPECT_EQ(value, "v");
  value = "unchanged";
  EXPECT_EQ(kvx::win16::ReadIniValue(s, "s", "k", "dflt", value, 256, "C:\\NONE.INI"), 0);
  EXPECT_EQ(value, "unchanged");
}

// The empty entry between the two semicolons gets no log line and no lookup. The search ends at
// the first hit, so C:\WINDOWS is not looked at although it holds a SYSTEM.INI too.
TEST_F(IniFileTest, FindsSystemIniAlongPathThenInTheWindowsDirectory) {
  Ini("[environment]\nPATH=C:\\DOS;;C:\\WIN31\n");
  Write("drives/C/WIN31/SYSTEM.INI", "[boot]\n");
  Write("drives/C/WINDOWS/SYSTEM.INI", "[boot]\n");
  platform::Station& s = Load();
  std::string path;
  EXPECT_EQ(kvx::win16::FindSystemIni(s, path), 0);
  EXPECT_EQ(path, "C:\\WIN31\\SYSTEM.INI");
  EXPECT_EQ(Log(), (std::vector<std::string>{"looking for SYSTEM.INI in C:\\DOS",
                                            "looking for SYSTEM.INI in C:\\WIN31"}));
}

TEST_F(IniFileTest, FallsBackToCWindowsAndFailsWithoutIt) {
  Ini("");
  Write("drives/C/WINDOWS/SYSTEM.INI", "[boot]\n");
  platform::Station& s = Load();
  std::string path;
  EXPECT_EQ(kvx::win16::FindSystemIni(s, path), 0);
  EXPECT_EQ(path, "C:\\WINDOWS\\SYSTEM.INI");
  EXPECT_EQ(Log(), (std::vector<std::string>{"unable to get PATH env var",
                                            "looking for SYSTEM.INI in C:\\WINDOWS"}));
  // The same station stays loaded, so the second search has to look at the folder again to notice
  // that the file is gone.
  fs::remove(dir_ / "drives/C/WINDOWS/SYSTEM.INI");
  path.clear();
  EXPECT_NE(kvx::win16::FindSystemIni(s, path), 0);
  EXPECT_EQ(path, "");
}

}  // namespace
}  // namespace win16_test
