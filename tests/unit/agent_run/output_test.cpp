/*
 * Tests where a run puts its data files and what they are called. ChooseOutputDirectory settles
 * the directory, GenerateFileName builds a path in it, WriteHardwareHeader creates the file under
 * a temporary name and PlaceDataFile gives it the final one. SaveLastFile records paths for a
 * later run, where DeleteLastFile and RemoveLeftoverFiles act on them. A CfgCoord carries the
 * directory, the standalone flag and the options from step to step, and the tests check the
 * simulated drive and the log afterwards.
 */
#include <gtest/gtest.h>

#include "agent/cfg_coord.h"
#include "agent/output.h"
#include "run_fixture.h"

namespace agent_run_test {
namespace {

class OutputTest : public RunFixture {
 protected:
  // Takes *station_, so a test calls Load first. The default identifier is the one that the
  // expected names were worked out for.
  std::unique_ptr<kvx::CfgCoord> Coord(const std::string& id = "0A1B2C3D4E5F") {
    auto coord = std::make_unique<kvx::CfgCoord>(*station_);
    coord->programPath = "C:\\KVX\\KESTA32.EXE";
    coord->stationId = id;
    return coord;
  }
};

// Reference values worked out by hand from the generator and the replacement table.
TEST_F(OutputTest, GeneratedNamesFollowTheStationIdAndTheClock) {
  Load();
  auto coord = Coord();
  std::string path;
  ASSERT_EQ(kvx::GenerateFileName(*coord, path, kvx::kHardwareFile), 1);
  EXPECT_EQ(path, "C:\\KVX\\PL_ZMgyd.NHW") << "no output directory: the program's own";
  coord->outputDirectory = "C:\\INBOX";
  kvx::GenerateFileName(*coord, path, kvx::kSoftwareFile);
  EXPECT_EQ(path, "C:\\INBOX\\PL_ZMgyd.NSW");
  // Station ID and clock have not changed, so the base name stays PL_ZMgyd. The first letter of
  // the extension is N by default, S for standalone and M for a file server; the other two give
  // the kind.
  coord->standalone = 1;
  kvx::GenerateFileName(*coord, path, kvx::kSysFilesFile);
  EXPECT_EQ(path, "C:\\INBOX\\PL_ZMgyd.SSF");
  coord->standalone = 0;
  coord->options.fileServer = 1;
  kvx::GenerateFileName(*coord, path, kvx::kDmiHardwareFile);
  EXPECT_EQ(path, "C:\\INBOX\\PL_ZMgyd.MDH");
  coord->options.onDemandName = "JOB17";
  kvx::GenerateFileName(*coord, path, kvx::kHardwareFile);
  EXPECT_EQ(path, "C:\\INBOX\\JOB17.MHW");
  // A name that does not fit in a path is refused, not cut.
  coord->options.onDemandName = std::string(127, 'J');
  // 131 characters of directory, a backslash, 127 of name and 4 of extension make 263 and are
  // refused. With the directory cut to 127 the sum is 259, which with a terminating null fills the
  // 260 of MAX_PATH.
  coord->outputDirectory = "C:\\" + std::string(128, 'D');
  EXPECT_EQ(kvx::GenerateFileName(*coord, path, kvx::kHardwareFile), 0);
  coord->outputDirectory.resize(127);
  EXPECT_EQ(kvx::GenerateFileName(*coord, path, kvx::kHardwareFile), 1);
  EXPECT_EQ(path.size(), 259u);
}

TEST_F(OutputTest, GeneratedNamesNeverHoldCharactersUnsafeInFileNames) {
  Load();
  auto coord = Coord();
  coord->outputDirectory = "C:\\INBOX";
  const std::string forbidden = "\\/:*?\"<>|.,+=[] ";
  // The last identifier holds control characters and bytes above 127, so the names must stay valid
  // even when the ID is not hex.
  const char* ids[] = {"0A1B2C3D4E5F", "7FFF7FFF7FFF", "000000000000", "\xff\x80\x01zz~~}}{{|"};
  for (const char* id : ids) {
    coord->stationId = id;
    for (int i = 0; i < 3000; ++i) {
      std::string path;
      kvx::GenerateFileName(*coord, path, kvx::kHardwareFile, i == 0);
      // The directory and its backslash take 9 characters, so the base name is the 8 after them.
      std::string base = path.substr(9, 8);
      ASSERT_EQ(base.substr(0, 2), "PL");
      for (char c : base) {
        ASSERT_GT(static_cast<unsigned char>(c), 32) << path;
        ASSERT_LT(static_cast<unsigned char>(c), 128) << path;
        ASSERT_EQ(forbidden.find(c), std::string::npos) << path;
      }
    }
  }
}

TEST_F(OutputTest, OutputDirectoryChoice) {
  // Without a standalone directory the choice is INBOX, or ONDEMAND for an on-demand run, beside
  // WIN32; from WIN32\nt that is two levels up. A bare drive letter becomes its root, and a given
  // path that exists is kept as written, trailing backslash included.
  struct Case {
    const char* program;
    const char* standalone;
    const char* onDemand;
    std::vector<const char*> dirs;
    const char* expected;
    int error;
  } cases[] = {
      {"C:\\AGENT\\WIN32\\KESTA32.EXE", "", "", {"AGENT/INBOX"}, "C:\\AGENT\\WIN32\\..\\INBOX", 0},
      {"C:\\AGENT\\WIN32\\nt\\KESTA32.EXE", "", "", {"AGENT/INBOX"},
       "C:\\AGENT\\WIN32\\nt\\..\\..\\INBOX", 0},
      {"C:\\AGENT\\WIN32\\KESTA32.EXE", "", "JOB17", {"AGENT/ONDEMAND"},
       "C:\\AGENT\\WIN32\\..\\ONDEMAND", 0},
      {"C:\\AGENT\\WIN32\\KESTA32.EXE", "", "", {}, "", 0},  // no inbox: the program's own
      {"C:\\AGENT\\WIN32\\KESTA32.EXE", "C", "", {}, "C:\\", 0},
      {"C:\\AGENT\\WIN32\\KESTA32.EXE", "C:", "", {}, "C:\\", 0},
      {"C:\\AGENT\\WIN32\\KESTA32.EXE", "C:\\OUT\\", "", {"OUT"}, "C:\\OUT\\", 0},
      {"C:\\AGENT\\WIN32\\KESTA32.EXE", "C:\\MISSING", "", {}, "C:\\MISSING", kvx::kStartNoOutputPath},
      // a failed check leaves the directory as it was checked, for the message
      {"C:\\AGENT\\WIN32\\KESTA32.EXE", "C:\\MISSING\\", "", {}, "C:\\MISSING",
       kvx::kStartNoOutputPath},
  };
  for (const auto& c : cases) {
    // Each case starts on a fresh fixture, since an INBOX made for an earlier case would change
    // the choice in a later one.
    TearDown();
    SetUp();
    std::string program = c.program;
    station_section_ = "[station]\nplatform=win95\nprogram=" + program + "\nwindows=C:\\WINDOWS\n";
    Dir("AGENT/WIN32/nt");
    for (const char* d : c.dirs) Dir(d);
    Load();
    kvx::CfgCoord coord(*station_);
    coord.programPath = program;
    coord.options.standaloneDir = c.standalone;
    coord.standalone = *c.standalone ? 1 : 0;
    coord.options.onDemandName = c.onDemand;
    EXPECT_EQ(kvx::ChooseOutputDirectory(coord), c.error) << c.program << " " << c.standalone;
    EXPECT_EQ(coord.outputDirectory, c.expected) << c.program << " " << c.standalone;
  }
}

TEST_F(OutputTest, RightsCheckLeavesNothingBehindAndViewOnlySkipsTheChecks) {
  Load();
  kvx::CfgCoord coord(*station_);
  coord.programPath = "C:\\KVX\\KESTA32.EXE";
  EXPECT_EQ(kvx::ChooseOutputDirectory(coord), 0);
  EXPECT_EQ(coord.outputDirectory, "C:\\KVX\\..\\INBOX");
  // The rights are tried out with a temporary file in the directory, which must be gone again.
  EXPECT_TRUE(Names("INBOX").empty());
  EXPECT_TRUE(Logged("HaveRights: YES"));

  // Every temporary name taken: the check fails and leaves the files that are there alone.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    File(std::string("INBOX/$") + letter + "01027", "keep");
  }
  EXPECT_EQ(kvx::ChooseOutputDirectory(coord), kvx::kStartNoRights);
  // Still 26, so the failed check neither added a file nor removed one.
  EXPECT_EQ(Names("INBOX").size(), 26u);
  EXPECT_EQ(Read(Host("INBOX/$z01027")), "keep");

  kvx::CfgCoord view(*station_);
  view.programPath = "C:\\KVX\\KESTA32.EXE";
  view.options.showMode = kvx::kShowViewOnly;
  view.options.standaloneDir = "C:\\NOWHERE";
  view.standalone = 1;
  // The test does not create C:\NOWHERE; outside view-only mode a missing standalone directory
  // gives kStartNoOutputPath.
  EXPECT_EQ(kvx::ChooseOutputDirectory(view), 0);
}

TEST_F(OutputTest, LastFileValuesReplaceThePreviousFile) {
  Load();
  File("INBOX/OLD.NHW", "x");
  kvx::DeleteLastFile(*station_, kvx::kLastHardware);  // no key yet: nothing happens
  kvx::SaveLastFile(*station_, kvx::kLastHardware, "C:\\INBOX\\OLD.NHW");
  kvx::SaveLastFile(*station_, kvx::kLastSoftware, "C:\\INBOX\\GONE.NSW");
  kvx::DeleteLastFile(*station_, kvx::kLastHardware);
  EXPECT_FALSE(fs::exists(Host("INBOX/OLD.NHW")));
  kvx::DeleteLastFile(*station_, kvx::kLastSoftware);
  EXPECT_TRUE(Logged("unable to delete last file: 'C:\\INBOX\\GONE.NSW' (dos error 2)"));

  // The value is the station's: only a data file of its kind goes, whatever else it names.
  File("INBOX/KEEP.NSW", "x");
  File("INBOX/KEEP.MHW", "x");
  // None of these fits the kind they are recorded under: one is a program, one holds software data
  // and one hardware data.
  for (const char* path : {"C:\\KVX\\KESTA32.EXE", "C:\\INBOX\\KEEP.NSW", "C:\\INBOX\\KEEP.MHW"}) {
    kvx::SaveLastFile(*station_, kvx::kLastSysFile, path);
    kvx::DeleteLastFile(*station_, kvx::kLastSysFile);
    EXPECT_TRUE(Logged(std::string("not deleting last file: '") + path +
                       "' is no Sysfile data file"));
  }
  EXPECT_TRUE(fs::exists(Host("KVX/KESTA32.EXE")));
  EXPECT_TRUE(fs::exists(Host("INBOX/KEEP.NSW")));
  // The same file goes once it is recorded as hardware. Its extension starts with M where OLD.NHW
  // has N, so both count as hardware data.
  kvx::SaveLastFile(*station_, kvx::kLastHardware, "C:\\INBOX\\KEEP.MHW");
  kvx::DeleteLastFile(*station_, kvx::kLastHardware);
  EXPECT_FALSE(fs::exists(Host("INBOX/KEEP.MHW")));

  // A pending value names the unfinished file a killed run left; nothing else is removed.
  File("INBOX/PLabcdef.$SW", "unfinished");
  kvx::SaveLastFile(*station_, kvx::kPendingFile, "C:\\INBOX\\PLabcdef.$SW");
  kvx::RemoveLeftoverFiles(*station_);
  EXPECT_FALSE(fs::exists(Host("INBOX/PLabcdef.$SW")));
  // The path is judged on removal, not on saving: SaveLastFile takes the program's path, and
  // RemoveLeftoverFiles then refuses to delete it.
  kvx::SaveLastFile(*station_, kvx::kPendingFile, "C:\\KVX\\KESTA32.EXE");
  kvx::RemoveLeftoverFiles(*station_);
  EXPECT_TRUE(fs::exists(Host("KVX/KESTA32.EXE")));
  EXPECT_TRUE(Logged("not removing 'C:\\KVX\\KESTA32.EXE': no temporary data file"));
}

// With the clock standing still every generation gives the same name; the header write must
// still find a free one instead of spinning. A name whose temporary file is there is taken.
TEST_F(OutputTest, HeaderWriteFindsAFreeNameWhileTheClockStandsStill) {
  Load();
  auto coord = Coord();
  coord->outputDirectory = "C:\\INBOX";
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    std::string path;
    kvx::GenerateFileName(*coord, path, kvx::kHardwareFile);
    ASSERT_EQ(kvx::WriteHardwareHeader(*coord, path), 1);
    // The path is kept after the write, because the write changes it when the generated name is
    // taken.
    paths.push_back(path);
  }
  EXPECT_EQ(paths[0], "C:\\INBOX\\PL_ZMgyd.NHW");
  EXPECT_NE(paths[1], paths[0]);
  EXPECT_NE(paths[2], paths[1]);
  const std::vector<std::string> inbox = Names("INBOX");
  // Three files for three writes also show that the first and third names differ, which is not
  // compared above.
  ASSERT_EQ(inbox.size(), 3u);  // only temporary files until they are complete
  // Until it is placed, a file has $ for the first letter of its extension: PL_ZMgyd.NHW is
  // written as PL_ZMgyd.$HW.
  for (const std::string& name : inbox) EXPECT_EQ(name.substr(8), ".$HW") << name;

  // An on-demand file of the name stays until its successor is complete, then is replaced.
  coord->options.onDemandName = "JOB17";
  // The old file has 500 bytes and a written header 120, so the sizes below tell which of the two
  // is under the name.
  File("INBOX/JOB17.NHW", std::string(500, 'x'));
  std::string path;
  kvx::GenerateFileName(*coord, path, kvx::kHardwareFile);
  ASSERT_EQ(kvx::WriteHardwareHeader(*coord, path), 1);
  EXPECT_EQ(path, "C:\\INBOX\\JOB17.NHW");
  EXPECT_EQ(Read(Host("INBOX/JOB17.NHW")).size(), 500u);
  EXPECT_EQ(Read(Host("INBOX/JOB17.$HW")).size(), 120u);
  ASSERT_EQ(kvx::PlaceDataFile(*coord, path, nullptr), 1);
  EXPECT_EQ(Read(Host("INBOX/JOB17.NHW")).size(), 120u);
  EXPECT_FALSE(fs::exists(Host("INBOX/JOB17.$HW")));
}

}  // namespace
}  // namespace agent_run_test
