/*
 * Tests how the agent's configuration text becomes a ConfigOptions, and how that joins the command
 * line in a CategorySelection. For the parsing cases Read runs ReadConfigStream over a
 * MemoryStream, and the tests then look at single fields. Parsing depends on the order of lines: a
 * FILENAME or UserDefinedCategoryCode line opens an entry that the keywords after it fill. The
 * last test goes through LoadConfigOptions instead, with files on disk below a TestStation.
 */
#include "agent/config_options.h"

#include <gtest/gtest.h>

#include "agent/command_options.h"
#include "tests/unit/agent_inputs/memory_stream.h"
#include "tests/unit/agent_inputs/test_station.h"

namespace kvx {
namespace {

// Parses into a fresh ConfigOptions, so nothing carries over between two calls in one test. The
// return code is handed out only where result is given.
ConfigOptions Read(const std::string& text, uint16_t* result = nullptr) {
  ConfigOptions config;
  testing::MemoryStream stream(text);
  uint16_t r = ReadConfigStream(stream, config);
  if (result) *result = r;
  return config;
}

TEST(ConfigFileTest, KeywordsAndValuesAreTrimmedAndCompareWithoutCase) {
  ConfigOptions c = Read(
      "  CollectCPU \t=  no \r\n"
      "collectdmi=off\n"
      "CollectVideo=Yes\n"
      "COLLECTHARDWARE=y\n"
      "HardwareFrequency = 4\n"
      "CollectNICAsID=on\n");
  EXPECT_EQ(c.collect[kCatCpu], 0u);
  EXPECT_EQ(c.collect[kCatDmi], 0u);
  EXPECT_EQ(c.collect[kCatVideo], 1u);
  // No line of the text names this category, so its 1 is the default that an absent keyword
  // leaves.
  EXPECT_EQ(c.collect[kCatBios], 1u);
  EXPECT_EQ(c.collectHardware, 1);
  EXPECT_EQ(c.hardwareFrequency, 4);
  EXPECT_EQ(c.useNic, 1u);
}

TEST(ConfigFileTest, BooleansAndFrequencies) {
  for (const char* yes : {"TRUE", "yes", "Y", "1", "On"}) EXPECT_TRUE(ConfigBoolean(yes)) << yes;
  for (const char* no : {"NO", "false", "2", "ONE", "T"}) EXPECT_FALSE(ConfigBoolean(no)) << no;

  // A collect keyword only ever turns collection on.
  ConfigOptions c = Read("COLLECTSOFTWARE=YES\nCOLLECTSOFTWARE=NO\nCOLLECTSYSTEMFILES=NO\n");
  EXPECT_EQ(c.collectSoftware, 1);
  EXPECT_EQ(c.collectSysFiles, 0);

  // One digit 0 to 7 only; anything else leaves the earlier value.
  c = Read(
      "HARDWAREFREQUENCY=3\nHARDWAREFREQUENCY=12\nHARDWAREFREQUENCY=W\nHARDWAREFREQUENCY=8\n"
      "SOFTWAREFREQUENCY=7\nSYSTEMFILESFREQUENCY=0\nSYSTEMFILESFREQUENCY=-1\n"
      "UserDefinedCategoryCollectionFrequency=6\n");
  // The 3 survives three bad values: 12 has two digits, W is no digit and 8 is above 7. Taking
  // just the first digit of 12 would leave 1 here.
  EXPECT_EQ(c.hardwareFrequency, 3);
  EXPECT_EQ(c.softwareFrequency, 7);
  EXPECT_EQ(c.sysFilesFrequency, 0);
  EXPECT_EQ(c.categoryFrequency, 6);
}

TEST(ConfigFileTest, ExtensionsAddUpToThirtyOne) {
  ConfigOptions c = Read("FILEEXTENSIONS=exe com\nFILEEXTENSIONS=  bat   dll  \n");
  EXPECT_EQ(c.extensions, (std::vector<std::string>{"EXE", "COM", "BAT", "DLL"}));

  // A piece of 256 characters is not added; one of 255 is.
  std::string pieces = "FILEEXTENSIONS=" + std::string(256, 'L') + " " + std::string(200, 'K') +
                       "\nFILEEXTENSIONS=" + std::string(255, 'M');
  std::string line;
  for (int i = 0; i < 40; ++i) line += " E" + std::to_string(i);
  // The longest of these lines has 15 + 256 + 1 + 200 = 472 characters, below the 511 that one
  // read takes, so the length of a piece alone decides what is dropped.
  c = Read(pieces + "\nFILEEXTENSIONS=" + line + "\n");
  ASSERT_EQ(c.extensions.size(), kMaxExtensions);
  EXPECT_EQ(c.extensions[0], std::string(200, 'K'));
  EXPECT_EQ(c.extensions[1], std::string(255, 'M'));
  EXPECT_EQ(c.extensions[2], "E0");
  // K and M fill two of the 31 places, which leaves 29 for E0 to E28; E29 to E39 find the list
  // full.
  EXPECT_EQ(c.extensions[30], "E28");
}

TEST(ConfigFileTest, SystemFileEntries) {
  ConfigOptions c = Read(
      "DIRECTORY=c:\\ignored\n"
      "FILENAME=autoexec.bat\nDIRECTORYLOCATION=1\n"
      "FILENAME=win.ini\nDIRECTORYLOCATION=3\nDIRECTORYLOCATION=4\n"
      "FILENAME=app.cfg\nDIRECTORY=c:\\apps\\cfg\n");
  ASSERT_EQ(c.SystemFileCount(), 3);
  EXPECT_EQ(c.systemFiles[0].fileName, "AUTOEXEC.BAT");
  EXPECT_EQ(c.systemFiles[0].location, kSysFileBootRoot);
  EXPECT_EQ(c.systemFiles[0].directory, "");
  EXPECT_EQ(c.systemFiles[1].location, kSysFileWindowsDirectory);
  // This entry has no DIRECTORYLOCATION line; the DIRECTORY keyword alone gives it its location.
  EXPECT_EQ(c.systemFiles[2].location, kSysFileGivenDirectory);
  EXPECT_EQ(c.systemFiles[2].directory, "C:\\APPS\\CFG");

  // At most 32 entries; the 32nd takes its own keywords, a refused 33rd none.
  std::string text;
  for (int i = 0; i < 34; ++i)
    text += "FILENAME=F" + std::to_string(i) + "\nDIRECTORY=D" + std::to_string(i) + "\n";
  c = Read(text);
  ASSERT_EQ(c.SystemFileCount(), 32);
  EXPECT_EQ(c.systemFiles[31].fileName, "F31");
  // If the keywords of a refused FILENAME still went to the last entry, this would read D33.
  EXPECT_EQ(c.systemFiles[31].directory, "D31");
}

TEST(ConfigFileTest, CategoryEntries) {
  // The codes 12a and 3O0, the latter with a letter O, are refused whole and open no entry. The
  // names around 12a come before the first good code and are lost, and the prompt after 3O0 must
  // not overwrite the one given for 300.
  ConfigOptions c = Read(
      "UserDefinedCategoryName=orphan\n"
      "UserDefinedCategoryCode=12a\n"
      "UserDefinedCategoryName=still orphan\n"
      "UserDefinedCategoryCode=300\n"
      "UserDefinedCategoryName=Room\n"
      "UserDefinedCategoryPrompt=Enter your room number\n"
      "MandatoryEntry=yes\n"
      "UserDefinedCategoryUniqueID= 42x\n"
      "UserDefinedCategoryEditRevision=3\n"
      "UserDefinedCategoryCode=3O0\n"  // a refused code: its keywords fill no entry
      "UserDefinedCategoryPrompt=lost\n"
      "UserDefinedCategoryCode=7\n"
      "UserDefinedCategoryUniqueID=4294967295\n"
      "UserDefinedCategoryEditRevision=none\n"
      "UserDefinedCategoryName=" + std::string(70, 'n') + "\n");
  ASSERT_EQ(c.CategoryCount(), 2);
  const CategoryEntry& room = c.categories[0];
  EXPECT_EQ(room.code, 300u);
  EXPECT_EQ(room.name, "Room");
  EXPECT_EQ(room.prompt, "Enter your room number");
  EXPECT_EQ(room.mandatory, 1u);
  // Unlike a category code, a unique ID takes its leading digits and stops at the first other
  // character, so 42x gives 42.
  EXPECT_EQ(room.uniqueId, 42u);
  EXPECT_EQ(room.editRevision, 3u);
  EXPECT_EQ(c.categories[1].code, 7u);
  EXPECT_EQ(c.categories[1].uniqueId, 4294967295u);
  EXPECT_EQ(c.categories[1].editRevision, 0u);
  EXPECT_EQ(c.categories[1].name, std::string(64, 'n'));
  EXPECT_EQ(c.categories[1].mandatory, 0u);

  std::string text;
  for (int i = 1; i <= 33; ++i)
    text += "UserDefinedCategoryCode=" + std::to_string(i) + "\nUserDefinedCategoryName=N" +
            std::to_string(i) + "\n";
  c = Read(text);
  ASSERT_EQ(c.CategoryCount(), 32);
  EXPECT_EQ(c.categories[31].name, "N32");
}

TEST(ConfigFileTest, LinesAreReadAsTheyComeOffTheFile) {
  // A line of more than 511 characters is read in pieces; the rest is a line of its own.
  std::string longLine = "FILEEXTENSIONS=" + std::string(496, 'X') + "  COLLECTSOFTWARE=YES\n";
  uint16_t result = 9;
  ConfigOptions c = Read(longLine + "COLLECTSYSTEMFILES=YES", &result);
  EXPECT_EQ(result, 0);
  // The first read takes 15 + 496 = 511 characters, up to the last X. That piece is longer than
  // the 255 allowed for an extension and is dropped, while COLLECTSOFTWARE falls into the next
  // read and works as a keyword.
  EXPECT_TRUE(c.extensions.empty());
  EXPECT_EQ(c.collectSoftware, 1);
  EXPECT_EQ(c.collectSysFiles, 1);  // the last line has no end of line

  // Junk, empty keywords or values and lines without "=" are skipped.
  static const char kJunk[] =
      "\xff\xfe=\x01\n=YES\nCOLLECTHARDWARE=\nCOLLECTHARDWARE\n\n \t \n"
      "COLLECTHARDWARE\0=YES\nCOLLECTSOFTWARE==\nHARDWAREFREQUENCY=2\x80\n"
      "SOFTWAREFREQUENCY= 5 \x01\n";
  // The length is passed because the text holds a null character, where a constructor from a plain
  // pointer would stop. The 1 taken off is the literal's own terminator.
  std::string junk(kJunk, sizeof kJunk - 1);
  c = Read(junk, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(c.collectHardware, 0);
  EXPECT_EQ(c.collectSoftware, 0);
  EXPECT_EQ(c.hardwareFrequency, 0);
  // The blanks and the control character around the 5 do no harm, whereas the byte 0x80 after the
  // 2 above spoils that value and leaves 0.
  EXPECT_EQ(c.softwareFrequency, 5);
}

TEST(ConfigFileTest, AReadErrorIsReported) {
  ConfigOptions config;
  testing::MemoryStream stream("COLLECTHARDWARE=YES\n", /*failAtEnd=*/true);
  // The stream raises its error at the end of the data, so the 1 is reported although the one line
  // could be read.
  EXPECT_EQ(ReadConfigStream(stream, config), 1);
}

TEST(ConfigFileTest, FileLocation) {
  EXPECT_EQ(ConfigFilePath("F:\\PUBLIC\\AGENT\\KESTA32.EXE", 0),
            "F:\\PUBLIC\\AGENT\\CONFIG\\INVWS.CFG");
  EXPECT_EQ(ConfigFilePath("F:\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE", 1),
            "F:\\PUBLIC\\AGENT\\WIN32\\CONFIG\\INVFS.CFG");
}

TEST(ConfigFileTest, CategorySelectionJoinsOptionsAndKeywords) {
  CommandOptions options;
  options.disable[kDisableNet] = 1;
  options.disable[kDisableNetcard] = 1;
  options.custom = 1;
  ConfigOptions config;
  config.collect[kCatCpu] = 0;
  CategorySelection s = MakeCategorySelection(options, config);
  EXPECT_TRUE(s.disabled[kCatNetwork]);
  EXPECT_FALSE(s.disabled[kCatVideo]);
  EXPECT_FALSE(s.configured[kCatCpu]);
  EXPECT_TRUE(s.configured[kCatDmi]);
  EXPECT_TRUE(s.custom);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST(ConfigFileTest, LoadsTheWorkstationOrFileServerFile) {
  testing::TestStation station;
  const std::string program = "F:\\PUBLIC\\AGENT\\KESTA32.EXE";
  ConfigOptions missing;
  // A missing file is no error: the result is 0, and loaded tells that nothing was read.
  EXPECT_EQ(LoadConfigOptions(station.station().files(), program, 0, missing), 0);
  EXPECT_EQ(missing.loaded, 0u);

  station.Write("drives/F/PUBLIC/AGENT/CONFIG/invws.cfg",
                "COLLECTSOFTWARE=YES\r\nFILEEXTENSIONS=exe\r\nSOFTWAREFREQUENCY=2");
  station.Write("drives/F/PUBLIC/AGENT/CONFIG/INVFS.CFG", "COLLECTSYSTEMFILES=YES\r\n");
  ConfigOptions ws, fs;
  EXPECT_EQ(LoadConfigOptions(station.Reload().files(), program, 0, ws), 0);
  EXPECT_EQ(LoadConfigOptions(station.station().files(), program, 1, fs), 0);
  EXPECT_EQ(ws.loaded, 1u);
  EXPECT_EQ(ws.collectSoftware, 1);
  EXPECT_EQ(ws.extensions, std::vector<std::string>{"EXE"});
  EXPECT_EQ(ws.softwareFrequency, 2);
  EXPECT_EQ(fs.loaded, 1u);
  // INVFS.CFG does not name software, so a 1 here would mean that the workstation's file had been
  // read.
  EXPECT_EQ(fs.collectSoftware, 0);
  EXPECT_EQ(fs.collectSysFiles, 1);
}

}  // namespace
}  // namespace kvx
