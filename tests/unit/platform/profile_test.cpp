/*
 * Checks that Profile reads and edits INI files as the Windows profile calls do, on the simulated
 * C: drive of a station. The fixture writes WIN.INI and a private file to the host folder and then
 * loads the station; the tests call Profile and compare returned lengths, values and the bytes
 * left on disk. The later tests set faults or take away read access, to see that a write that
 * fails or is killed leaves a whole file behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "station_fixture.h"

using namespace platform;
using platform_test::TempStation;

namespace {

// Gives names without attributes, dot entries included, so a temporary file left in the Windows
// directory would show up.
std::vector<std::string> List(Files& files) {
  std::vector<std::string> names;
  if (auto find = files.FindFirstFile("C:\\WINDOWS\\*.*")) {
    do names.push_back(find->Name());
    while (find->Next());
  }
  return names;
}

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Ini();
    // Holds the awkward forms on purpose for the tests below: an empty value, blanks and quotes
    // around a value, a comment, and a key without an equals sign.
    s.Write("drives/C/WINDOWS/WIN.INI",
            "[windows]\r\nload=\r\nrun=C:\\OLD.EXE\r\n\r\n[Desktop]\r\nWallpaper = \"(None)\" \r\n"
            "; a comment\r\nBare\r\n");
    s.Write("drives/C/AGENT/KESTALDR.INI", "[Loader]\r\nCount=12\r\nNegative=-3\r\nWord=abc\r\n");
    station = s.Load();
    ASSERT_TRUE(station) << s.last_error;
  }
  Profile& profile() { return station->profile(); }
  TempStation s;
  std::unique_ptr<Station> station;
};

TEST_F(ProfileTest, ReadsValuesAndDefaultsWithTheBufferSize) {
  std::string out;
  // The result is the number of characters copied without the closing NUL, 10 for C:\OLD.EXE.
  EXPECT_EQ(profile().GetProfileString("WINDOWS", "Run", "", out, 64), 10u);
  EXPECT_EQ(out, "C:\\OLD.EXE");
  EXPECT_EQ(profile().GetProfileString("desktop", "wallpaper", "", out, 64), 6u);
  EXPECT_EQ(out, "(None)");  // blanks and quotes around the value go
  // A size of 5 leaves room for 4 characters and the NUL, so the value is cut to C:\O.
  EXPECT_EQ(profile().GetProfileString("windows", "run", "", out, 5), 4u);
  EXPECT_EQ(out, "C:\\O");
  EXPECT_EQ(profile().GetProfileString("windows", "missing", "dflt  ", out, 64), 4u);
  EXPECT_EQ(out, "dflt");  // trailing blanks of the default go
  EXPECT_EQ(profile().GetProfileString("nosection", "run", "x", out, 64), 1u);
  EXPECT_EQ(
      profile().GetPrivateProfileString("windows", "run", "none", out, 64, "C:\\NO\\SUCH.INI"), 4u);
  EXPECT_EQ(profile().GetPrivateProfileInt("Loader", "count", 7, "C:\\AGENT\\KESTALDR.INI"), 12u);
  // The key exists, so the default of 7 is not used; text that does not start with a number reads
  // as 0.
  EXPECT_EQ(profile().GetPrivateProfileInt("Loader", "word", 7, "C:\\AGENT\\KESTALDR.INI"), 0u);
  EXPECT_EQ(profile().GetPrivateProfileInt("Loader", "missing", 7, "C:\\AGENT\\KESTALDR.INI"), 7u);
}

TEST_F(ProfileTest, ListsSectionsAndKeysEachEndingInNul) {
  std::string out;
  // Without a section the names of the sections are listed: "windows" and "Desktop" take 7
  // characters and a NUL each, 16 in all.
  EXPECT_EQ(profile().GetProfileString(std::nullopt, std::nullopt, "", out, 256), 16u);
  EXPECT_EQ(out, std::string("windows\0Desktop\0", 16));
  // Without a key the keys of the section are listed, 10 + 5 = 15 characters with their NULs. The
  // bare key counts, the comment line does not.
  EXPECT_EQ(profile().GetProfileString("Desktop", std::nullopt, "", out, 256), 15u);
  EXPECT_EQ(out, std::string("Wallpaper\0Bare\0", 15));
  // Too small: the list is cut and still ends in two NULs (the last one implied).
  EXPECT_EQ(profile().GetProfileString(std::nullopt, std::nullopt, "", out, 10), 8u);
  EXPECT_EQ(out, std::string("windows\0\0", 9));
  EXPECT_EQ(profile().GetProfileString("nosection", std::nullopt, "", out, 256), 0u);
}

TEST_F(ProfileTest, WritesReplaceAddAndDeleteInTextMode) {
  ASSERT_TRUE(
      profile().WriteProfileString("windows", "run", "F:\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE"));
  ASSERT_TRUE(profile().WriteProfileString("windows", "NewKey", "1"));
  // A key without a value deletes the line of that key; a section without a key, further down,
  // deletes the whole section.
  ASSERT_TRUE(profile().WriteProfileString("Desktop", "Bare", std::nullopt));
  ASSERT_TRUE(profile().WriteProfileString("Extra", "k", "v"));
  // The new key goes after the last entry of its section and before the blank line, and a new
  // section goes to the end. Lines that were not edited keep their bytes, including the blanks
  // around the Wallpaper value.
  EXPECT_EQ(s.Read("drives/C/WINDOWS/WIN.INI"),
            "[windows]\r\nload=\r\nrun=F:\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE\r\nNewKey=1\r\n\r\n"
            "[Desktop]\r\nWallpaper = \"(None)\" \r\n; a comment\r\n[Extra]\r\nk=v\r\n");
  ASSERT_TRUE(profile().WriteProfileString("Desktop", std::nullopt, std::nullopt));
  std::string out;
  EXPECT_EQ(profile().GetProfileString(std::nullopt, std::nullopt, "", out, 256), 14u);
  EXPECT_EQ(out, std::string("windows\0Extra\0", 14));
  // A new file, named without a folder, is made in the Windows directory.
  ASSERT_TRUE(
      profile().WritePrivateProfileString("Loader", "Cmd", "KESTA32.EXE /U", "KESTALDR.INI"));
  EXPECT_EQ(s.Read("drives/C/WINDOWS/KESTALDR.INI"), "[Loader]\r\nCmd=KESTA32.EXE /U\r\n");
  // A missing file is created, but a missing folder is not.
  EXPECT_FALSE(profile().WritePrivateProfileString("S", "k", "v", "C:\\NO\\SUCH\\X.INI"));
}

TEST(ProfileWrite, KeepsTheOldFileWhenTheWriteFailsAndItsNameAndAttributesWhenItSucceeds) {
  TempStation s;
  // The first write puts down the whole new text, 11 + 16 + 12 = 39 bytes, which just fits into
  // 40. One byte is then left, so the second write has to fail. The file laid down by the test
  // itself does not count.
  s.Ini("[faults]\nwrite_limit.C=40\n");
  s.Write("drives/C/WINDOWS/win.ini", "[windows]\r\nrun=C:\\OLD.EXE\r\n");
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  Files& files = station->files();
  ASSERT_TRUE(files.SetFileAttributes("C:\\WINDOWS\\WIN.INI", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(station->profile().WriteProfileString("windows", "load", "A.EXE"));
  EXPECT_EQ(s.Read("drives/C/WINDOWS/win.ini"), "[windows]\r\nrun=C:\\OLD.EXE\r\nload=A.EXE\r\n");
  EXPECT_EQ(files.GetFileAttributes("C:\\WINDOWS\\WIN.INI"), FILE_ATTRIBUTE_HIDDEN);
  // The drive is full now: nothing of the new text lands, and the old text stays.
  EXPECT_FALSE(station->profile().WriteProfileString("windows", "run", "C:\\NEW.EXE"));
  EXPECT_EQ(s.Read("drives/C/WINDOWS/win.ini"), "[windows]\r\nrun=C:\\OLD.EXE\r\nload=A.EXE\r\n");
  // No temporary file stays behind after the failure, and the stored lower-case name has survived
  // the successful write.
  EXPECT_EQ(List(files), (std::vector<std::string>{".", "..", "win.ini"}));
}

// A write killed at any of its changes (the aside file, the replacement, the attributes)
// leaves WIN.INI whole: the old text or the new one, with its attributes.
TEST(ProfileWrite, AKilledWriteLeavesTheOldFileOrTheNewOne) {
  const std::string before = "[windows]\r\nrun=C:\\OLD.EXE\r\n";
  const std::string after = "[windows]\r\nrun=C:\\NEW.EXE\r\n";
  for (int killAt = 1; killAt <= 6; ++killAt) {
    TempStation s;
    // The child's SetFileAttributes is a change too and comes first, so the count starts at 2. The
    // last check expects HIDDEN in each round, which needs that call to have finished before the
    // kill.
    s.Ini("[faults]\nkill_at=" + std::to_string(killAt + 1) + "\n");
    s.Write("drives/C/WINDOWS/WIN.INI", before);
    // The station is loaded in the child alone, so the kill ends the child and the parent lives on
    // to inspect the folder.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto station = s.Load();
      if (!station || !station->files().SetFileAttributes("C:\\WINDOWS\\WIN.INI",
                                                          FILE_ATTRIBUTE_HIDDEN)) {
        _exit(3);
      }
      // _exit skips destructors and exit handlers, so the child neither tears down the TempStation
      // that the parent still reads nor reports test results of its own.
      _exit(station->profile().WriteProfileString("windows", "run", "C:\\NEW.EXE") ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A round whose number lies beyond the last change is not killed and has to end with 0. Codes
    // 3 and 4 mean that a step failed without a kill, which fails the test.
    ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << "kill_at " << killAt;
    const std::string text = s.Read("drives/C/WINDOWS/WIN.INI");
    EXPECT_TRUE(text == before || text == after) << "kill_at " << killAt << ": '" << text << "'";
    // Writes the settings again without the fault, so that the parent's own Load() is not killed.
    s.Ini();
    auto station = s.Load();
    ASSERT_TRUE(station) << s.last_error;
    EXPECT_EQ(station->files().GetFileAttributes("C:\\WINDOWS\\WIN.INI"),
              FILE_ATTRIBUTE_HIDDEN)
        << "kill_at " << killAt;
  }
}

TEST_F(ProfileTest, AFileThatCannotBeReadIsNotReplacedByTheOneEntry) {
  // Permission bits do not stop the superuser from reading, so the failure this test needs would
  // not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  const std::string host = s.dir() + "/drives/C/WINDOWS/WIN.INI";
  const std::string before = s.Read("drives/C/WINDOWS/WIN.INI");
  ASSERT_EQ(::chmod(host.c_str(), 0), 0);
  // The write has to read the old text first. Taking an unreadable file for an empty one would
  // replace all of WIN.INI by the single run entry.
  EXPECT_FALSE(profile().WriteProfileString("windows", "run", "X.EXE"));
  // Read access is given back before the comparison, which reads the file itself.
  ASSERT_EQ(::chmod(host.c_str(), 0644), 0);
  EXPECT_EQ(s.Read("drives/C/WINDOWS/WIN.INI"), before);
}

}  // namespace
