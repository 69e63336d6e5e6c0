// What the platform gives the migration wizard: file copies and folders that never follow a
// link, program starts recorded with their arguments, and the file kit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/filekit/filekit.h"
#include "platform/processes.h"
#include "platform/station.h"
#include "tests/unit/platform/station_fixture.h"

namespace {

using platform_test::TempStation;

TEST(CommandLine, ArgumentsStayArguments) {
  // An argument is quoted when it holds a blank or a quote or is empty. Backslashes stay single in
  // ordinary places, but one before the closing quote is doubled, since it would otherwise escape
  // that quote and run the argument into the next.
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{"/SERVER=CORV1", "/PACKAGE=C:\\KVX\\KVX606.QPK"},
       "KVXPKGER.EXE /SERVER=CORV1 /PACKAGE=C:\\KVX\\KVX606.QPK"},
      {{"/SERVER=CORV 1"}, "KVXPKGER.EXE \"/SERVER=CORV 1\""},
      {{"/PACKAGE=C:\\Program Files\\"}, "KVXPKGER.EXE \"/PACKAGE=C:\\Program Files\\\\\""},
      {{"a\"b", ""}, "KVXPKGER.EXE \"a\\\"b\" \"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::BuildCommandLine("KVXPKGER.EXE", c.args), c.line);
}

TEST(Processes, FoundByTheProgramSearchAndRecorded) {
  TempStation s;
  s.Ini("[environment]\nPATH=C:\\WINDOWS;C:\\TOOLS\n");
  // The file holds a single byte, so success below means that the program was found and recorded.
  // TOOLS comes second in PATH, so the search has to go past WINDOWS.
  s.Write("drives/C/TOOLS/KVXPKGER.EXE", "x");
  auto station = s.Load();
  ASSERT_TRUE(station);
  EXPECT_TRUE(station->processes().CreateProcess("KVXPKGER.EXE", {"/SERVER=A B"}, platform::SW_HIDE));
  EXPECT_FALSE(station->processes().CreateProcess("MISSING", {}, platform::SW_HIDE));
  // The log holds the resolved path, the window state and the command line. The failed start of
  // MISSING leaves no line in it.
  EXPECT_EQ(s.Read("processes.log"),
            "C:\\TOOLS\\KVXPKGER.EXE|hidden|KVXPKGER.EXE \"/SERVER=A B\"\n");
}

class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.Ini();
    s_.Write("drives/C/SRC/A.DBF", "data");
    s_.Write("servers/CORV1/SYS/DATA/KEEP.TXT", "keep");
    // Lies beside the station folder, so reaching it means having left the station. The process id
    // keeps test processes that run at the same time apart.
    outside_ = std::filesystem::path(s_.dir()).parent_path() /
               ("kvx-outside-" + std::to_string(getpid()));
    std::filesystem::create_directories(outside_);
    std::ofstream(outside_ / "canary.txt") << "canary";
    // The links stand at different places in a path: a folder on a drive, a whole server, and a
    // single file among the sources.
    std::filesystem::create_directory_symlink(outside_, std::filesystem::path(s_.dir()) / "drives/C/LINK");
    std::filesystem::create_directory_symlink(outside_, std::filesystem::path(s_.dir()) / "servers/EVIL");
    std::filesystem::create_symlink(outside_ / "canary.txt",
                                    std::filesystem::path(s_.dir()) / "drives/C/SRC/CANARY.DBF");
    station_ = s_.Load();
    ASSERT_TRUE(station_);
  }
  // Runs even when SetUp stopped at a failed assertion, so the outside folder does not stay
  // behind.
  void TearDown() override { std::filesystem::remove_all(outside_); }

  TempStation s_;
  std::filesystem::path outside_;
  std::unique_ptr<platform::Station> station_;
};

TEST_F(Confined, CopiesNeverGoThroughLinks) {
  platform::Files& f = station_->files();
  EXPECT_TRUE(f.CopyFile("C:\\SRC\\A.DBF", "\\\\CORV1\\SYS\\DATA\\A.DBF", false));
  EXPECT_EQ(s_.Read("servers/CORV1/SYS/DATA/A.DBF"), "data");
  // The last argument makes the copy fail when the target exists, so KEEP.TXT keeps its text.
  EXPECT_FALSE(f.CopyFile("C:\\SRC\\A.DBF", "\\\\CORV1\\SYS\\DATA\\KEEP.TXT", true));
  EXPECT_EQ(s_.Read("servers/CORV1/SYS/DATA/KEEP.TXT"), "keep");
  EXPECT_FALSE(f.CopyFile("C:\\SRC\\CANARY.DBF", "C:\\SRC\\B.DBF", false));
  EXPECT_FALSE(f.CopyFile("C:\\SRC\\A.DBF", "C:\\LINK\\A.DBF", false));
  EXPECT_FALSE(f.CopyFile("C:\\SRC\\A.DBF", "\\\\EVIL\\x\\A.DBF", false));
  EXPECT_FALSE(std::filesystem::exists(outside_ / "A.DBF"));
  EXPECT_EQ(f.OpenHostFolder("C:\\LINK"), -1);
  // The caller owns the descriptor and has to close it. The check before close() is needed because
  // EXPECT_GE lets the test go on with -1.
  const int fd = f.OpenHostFolder("\\\\corv1\\sys\\data");
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

TEST_F(Confined, FileChangerReplacesWholeWordsOnly) {
  // Just the first line is a whole-word match: in the second the text runs on into SITES, and in
  // the third an X stands before it.
  s_.Write("drives/C/Q.GUV", "PLSITE=OLD SITE\r\nPLSITE=OLD SITES\r\nXPLSITE=OLD SITE\r\n");
  platform::COXFileChanger changer(station_->files(), "C:\\Q.GUV");
  EXPECT_EQ(changer.Replace("PLSITE=OLD SITE", "PLSITE=NEW", true, true, true), 1);
  EXPECT_EQ(s_.Read("drives/C/Q.GUV"), "PLSITE=NEW\r\nPLSITE=OLD SITES\r\nXPLSITE=OLD SITE\r\n");
  // With these flags case counts, so nothing matches and the result is 0. A file that is not there
  // gives -1 instead.
  EXPECT_EQ(changer.Replace("plsite=new", "X", true, true, true), 0);
  EXPECT_EQ(platform::COXFileChanger(station_->files(), "C:\\NONE").Replace("a", "b", true, true, true), -1);
}

TEST_F(Confined, TreeCopy) {
  s_.Write("drives/C/SRC/SUB/DEEP/B.TXT", "b");
  platform::Files& f = station_->files();
  ASSERT_TRUE(f.CreateDirectory("C:\\DST"));
  platform::COXCopyTree copy(f);
  EXPECT_TRUE(copy.DoCopyTree(platform::COXDirSpec(f, "C:\\SRC"), platform::COXDirSpec(f, "C:\\DST")));
  EXPECT_EQ(s_.Read("drives/C/DST/A.DBF"), "data");
  EXPECT_EQ(s_.Read("drives/C/DST/SUB/DEEP/B.TXT"), "b");
  // The link in SRC is left out of the copy, and DoCopyTree still reports success.
  EXPECT_FALSE(s_.Exists("drives/C/DST/CANARY.DBF"));
}

}  // namespace
