/*
 * Checks the file system that a station presents through Windows-style calls: path lookup,
 * listings, attributes, text mode, write limits, drives and directories. Tests act through Files
 * with DOS paths and then look at the host folder through TempStation, so both sides of the
 * mapping are compared. Settings and files have to be on disk before Load() builds the Station
 * from them. Tests that need a station get a fresh one, but the steps inside a test build on each
 * other, so their order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/station/sim_paths.h"
#include "station_fixture.h"

using namespace platform;
using platform_test::ReadAll;
using platform_test::TempStation;
using platform_test::WriteAll;

namespace {

// Gives each match as its name, a colon and attribute letters in the fixed order D R H S A, so a
// file with the last four bits set reads kesta.id:RHSA. FindFirstFile already holds the first
// match when it returns, so the loop records before it calls Next(). No match gives an empty list.
std::vector<std::string> List(Files& files, const std::string& pattern) {
  std::vector<std::string> names;
  auto find = files.FindFirstFile(pattern);
  if (!find) return names;
  do {
    std::string attrs;
    if (find->Attributes() & FILE_ATTRIBUTE_DIRECTORY) attrs += 'D';
    if (find->Attributes() & FILE_ATTRIBUTE_READONLY) attrs += 'R';
    if (find->Attributes() & FILE_ATTRIBUTE_HIDDEN) attrs += 'H';
    if (find->Attributes() & FILE_ATTRIBUTE_SYSTEM) attrs += 'S';
    if (find->Attributes() & FILE_ATTRIBUTE_ARCHIVE) attrs += 'A';
    names.push_back(find->Name() + ":" + attrs);
  } while (find->Next());
  return names;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A and D are listed but get no folder, which later tests rely on. F is given 3 GiB in total
    // (3221225472 bytes), more than the cluster call reports, and a limit of 10 written bytes.
    s.Ini(
        "current=C:\\WINDOWS\n[drives]\nA=removable\nC=fixed\nD=cdrom\nF=remote\n"
        "F.total=3221225472\nF.free=3000000000\n[faults]\nwrite_limit.F=10\n");
    s.Write("drives/C/AUTOEXEC.BAT", "@ECHO OFF\r\n");
    s.Write("drives/C/WINDOWS/win.ini", "[windows]\r\n");
    s.Write("drives/C/WINDOWS/System/b.dll", "bb");
    s.Write("drives/C/WINDOWS/a.EXE", "12345");
    s.Write("drives/C/WINDOWS/Zeta.txt", "z");
    s.Write("drives/F/PUBLIC/x", "");
    // Lies in the station folder beside drives, where a path that escaped its drive by ".." or by
    // a link would arrive.
    s.Write("outside.txt", "secret");
    station = s.Load();
    // A fatal failure in SetUp keeps the test body from running, so the tests use station without
    // checking it.
    ASSERT_TRUE(station) << s.last_error;
  }
  // Looks the station up on each call, so it still works after a test has replaced station by a
  // second Load().
  Files& files() { return station->files(); }
  TempStation s;
  // Declared after the TempStation it is loaded from, so it is destroyed first.
  std::unique_ptr<Station> station;
};

TEST_F(FilesTest, PathsMatchWithoutCaseAndNeverLeaveTheStation) {
  EXPECT_EQ(ReadAll(files(), "c:\\windows\\WIN.INI"), "[windows]\r\n");
  EXPECT_EQ(ReadAll(files(), "C:/Windows/System/../win.ini"), "[windows]\r\n");
  EXPECT_EQ(ReadAll(files(), "win.ini"), "[windows]\r\n");         // the current directory
  EXPECT_EQ(ReadAll(files(), "\\AUTOEXEC.BAT"), "@ECHO OFF\r\n");  // its drive's root
  // Without a backslash after the colon the path starts from the current directory of C: the first
  // step up leaves WINDOWS for the root, and the other two stay there.
  EXPECT_EQ(ReadAll(files(), "C:..\\..\\..\\AUTOEXEC.BAT"), "@ECHO OFF\r\n");
  // ".." stops at the drive root; host paths are station paths like any other.
  EXPECT_EQ(ReadAll(files(), "C:\\..\\..\\..\\outside.txt"), "(missing)");
  // On the host, two steps up from drives/C would arrive in the station folder itself.
  EXPECT_EQ(ReadAll(files(), "C:\\..\\..\\station.ini"), "(missing)");
  EXPECT_EQ(ReadAll(files(), s.dir() + "/outside.txt"), "(missing)");
  EXPECT_EQ(ReadAll(files(), "Z:\\AUTOEXEC.BAT"), "(missing)");
  // A symbolic link inside a drive is not followed.
  std::filesystem::create_symlink(s.dir() + "/outside.txt", s.dir() + "/drives/C/link.txt");
  std::filesystem::create_directory_symlink(s.dir(), s.dir() + "/drives/C/up");
  EXPECT_EQ(ReadAll(files(), "C:\\link.txt"), "(missing)");
  EXPECT_EQ(ReadAll(files(), "C:\\up\\outside.txt"), "(missing)");
  // Nor written through: a link counts as absent and cannot be replaced by a file.
  EXPECT_FALSE(WriteAll(files(), "C:\\link.txt", "x"));
  EXPECT_FALSE(WriteAll(files(), "C:\\link.txt", "x", "ab"));
  EXPECT_FALSE(WriteAll(files(), "C:\\up\\outside.txt", "x"));
  // Checked on the host side, because Files reports the link as missing and could not show a
  // change behind it.
  EXPECT_EQ(s.Read("outside.txt"), "secret");
  // Neither link is listed, though both are in the host folder. The root of a drive also has no
  // dot entries.
  EXPECT_EQ(List(files(), "C:\\*.*"), (std::vector<std::string>{"AUTOEXEC.BAT:A", "WINDOWS:D"}));
  // Nor is a drive folder that is a link: the drive is empty and cannot be written.
  std::filesystem::create_directory_symlink(s.dir() + "/drives/C", s.dir() + "/drives/A");
  EXPECT_EQ(ReadAll(files(), "A:\\AUTOEXEC.BAT"), "(missing)");
  EXPECT_FALSE(WriteAll(files(), "A:\\NEW.TXT", "x"));
  EXPECT_FALSE(s.Exists("drives/C/NEW.TXT"));
  // A name that exists in another case is that file, for writing too.
  ASSERT_TRUE(WriteAll(files(), "C:\\WINDOWS\\WIN.INI", "[new]\r\n"));
  EXPECT_EQ(s.Read("drives/C/WINDOWS/win.ini"), "[new]\r\n");
  EXPECT_FALSE(s.Exists("drives/C/WINDOWS/WIN.INI"));
  // Parts that exist take their stored spelling; a last part that does not exist keeps the
  // caller's, as NEW.TXT does below.
  EXPECT_EQ(StationHostPath(s.dir(), "c:\\windows\\WIN.INI"),
            s.dir() + "/drives/C/WINDOWS/win.ini");
  EXPECT_EQ(StationHostPath(s.dir(), "C:\\WINDOWS\\NEW.TXT"),
            s.dir() + "/drives/C/WINDOWS/NEW.TXT");
  EXPECT_EQ(StationHostPath(s.dir(), "C:\\..\\..\\x"), s.dir() + "/drives/C/x");
}

TEST_F(FilesTest, ListingsAreSortedWithDotsInSubdirectories) {
  // The order ignores case: by byte value, System and Zeta.txt would come before a.EXE.
  EXPECT_EQ(
      List(files(), "C:\\WINDOWS\\*.*"),
      (std::vector<std::string>{".:D", "..:D", "a.EXE:A", "System:D", "win.ini:A", "Zeta.txt:A"}));
  EXPECT_EQ(List(files(), "C:\\WINDOWS\\*.ini"), (std::vector<std::string>{"win.ini:A"}));
  EXPECT_EQ(List(files(), "C:\\WINDOWS\\?eta.*"), (std::vector<std::string>{"Zeta.txt:A"}));
  // A pattern without wildcards finds the folder itself, in its stored spelling, and not its
  // contents.
  EXPECT_EQ(List(files(), "C:\\WINDOWS\\SYSTEM"), (std::vector<std::string>{"System:D"}));
  long error = 0;
  EXPECT_FALSE(files().FindFirstFile("C:\\WINDOWS\\*.com", &error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  // A missing folder gives a different error from an existing folder in which nothing matches.
  EXPECT_FALSE(files().FindFirstFile("C:\\NOWHERE\\*.*", &error));
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  // Size and time come on demand.
  auto find = files().FindFirstFile("C:\\WINDOWS\\A.EXE");
  ASSERT_TRUE(find);
  EXPECT_EQ(find->Size(), 5u);
  // SetUp has just written the file, so a zero or badly converted time would fall below this
  // floor.
  EXPECT_GT(FileTimeToUnix(find->LastWriteTime()), 1500000000);
  // A drive without its folder is there, and empty.
  EXPECT_FALSE(files().FindFirstFile("A:\\*.*", &error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(files().GetFileAttributes("A:\\"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilesTest, AttributesPersistAndReadOnlyProtectsTheFile) {
  const uint32_t rhsa = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(WriteAll(files(), "C:\\kesta.id", "id"));
  ASSERT_TRUE(files().SetFileAttributes("C:\\KESTA.ID", rhsa));
  // Just the hidden bit is passed, yet the listing below shows DH: setting attributes does not
  // take the directory bit away.
  ASSERT_TRUE(files().SetFileAttributes("C:\\WINDOWS\\SYSTEM", FILE_ATTRIBUTE_HIDDEN));
  struct stat st;
  ASSERT_EQ(stat((s.dir() + "/drives/C/kesta.id").c_str(), &st), 0);
  // Read-only also removes the write bits of owner, group and others from the host file.
  EXPECT_EQ(st.st_mode & 0222, 0u);

  // The attributes are read back through a different Station object, so they have to come from the
  // station folder and not from the memory of the first one.
  station = s.Load();  // the next run
  ASSERT_TRUE(station);
  EXPECT_EQ(files().GetFileAttributes("c:\\kesta.id"), rhsa);
  EXPECT_EQ(List(files(), "C:\\*.*"),
            (std::vector<std::string>{"AUTOEXEC.BAT:A", "kesta.id:RHSA", "WINDOWS:D"}));
  EXPECT_EQ(List(files(), "C:\\WINDOWS\\S*"), (std::vector<std::string>{"System:DH"}));
  long error = 0;
  EXPECT_FALSE(files().Open("C:\\KESTA.ID", "wb", &error));
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(files().Open("C:\\kesta.id", "ab"));  // the stored spelling too
  EXPECT_FALSE(files().DeleteFile("C:\\KESTA.ID"));
  EXPECT_EQ(files().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadAll(files(), "C:\\KESTA.ID"), "id");

  // NORMAL clears the stored bits and reads back as 0. It also lifts the protection that made the
  // delete above fail, so the move and delete below can succeed.
  ASSERT_TRUE(files().SetFileAttributes("C:\\KESTA.ID", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(files().GetFileAttributes("C:\\KESTA.ID"), 0u);
  ASSERT_TRUE(files().MoveFile("C:\\KESTA.ID", "C:\\WINDOWS\\KESTA.OLD"));
  EXPECT_EQ(files().GetFileAttributes("C:\\WINDOWS\\KESTA.OLD"), 0u);  // moved with the file
  ASSERT_TRUE(files().DeleteFile("C:\\WINDOWS\\KESTA.OLD"));
  // Deleting a file has to drop its stored attributes too: the new file of the same name starts
  // with ARCHIVE, not with the 0 of the one before it.
  ASSERT_TRUE(WriteAll(files(), "C:\\WINDOWS\\KESTA.OLD", "new"));
  EXPECT_EQ(files().GetFileAttributes("C:\\WINDOWS\\KESTA.OLD"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(FilesTest, TextModeWritesCrLfAndReadsItBack) {
  ASSERT_TRUE(WriteAll(files(), "C:\\TEXT.TXT", "one\ntwo\n", "w"));
  EXPECT_EQ(s.Read("drives/C/TEXT.TXT"), "one\r\ntwo\r\n");
  EXPECT_EQ(ReadAll(files(), "C:\\TEXT.TXT", "r"), "one\ntwo\n");
  ASSERT_TRUE(WriteAll(files(), "C:\\TEXT.TXT", "three\n", "a"));
  // Gets(line, 4) returns at most three characters, as fgets does, and stops after a newline. So
  // "one" fills a call and its newline comes alone, while "three" is split into "thr" and "ee"
  // with the newline. CR LF has become one character before it is counted.
  auto in = files().Open("C:\\TEXT.TXT", "r");
  ASSERT_TRUE(in);
  std::string line;
  std::vector<std::string> lines;
  while (in->Gets(line, 4)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "\n", "two", "\n", "thr", "ee\n"}));
  EXPECT_TRUE(in->Eof());
  // Ctrl-Z ends a text file; a binary read sees everything.
  s.Write("drives/C/DOS.TXT",
          "a\r\nb\x1A"
          "junk");
  EXPECT_EQ(ReadAll(files(), "C:\\DOS.TXT", "rt"), "a\nb");
  EXPECT_EQ(ReadAll(files(), "C:\\DOS.TXT", "rb"),
            "a\r\nb\x1A"
            "junk");
}

TEST_F(FilesTest, WriteLimitMakesWritesToItsDriveFail) {
  auto out = files().Open("F:\\PUBLIC\\DATA.BIN", "wb");
  ASSERT_TRUE(out);
  // The result counts whole items, not bytes: here 8 items of 1 byte, and in the next call none of
  // the one item of 4 bytes.
  EXPECT_EQ(out->Write("12345678", 1, 8), 8u);
  EXPECT_EQ(out->Write("abcd", 4, 1), 0u);  // 12 bytes would pass the limit of 10
  EXPECT_TRUE(out->Error());
  EXPECT_NE(out->Close(), 0);
  EXPECT_EQ(s.Read("drives/F/PUBLIC/DATA.BIN"), "12345678");     // nothing of it lands
  EXPECT_TRUE(WriteAll(files(), "F:\\PUBLIC\\MORE.BIN", "xy"));  // what still fits
  // DATA.BIN took 8 bytes and MORE.BIN 2, so the limit of 10 is used up. It counts bytes written,
  // not bytes held: replacing "xy" by "z" would leave less on F and is still refused.
  EXPECT_FALSE(WriteAll(files(), "F:\\PUBLIC\\MORE.BIN", "z"));
  EXPECT_TRUE(WriteAll(files(), "C:\\FINE.BIN", "other drives are not limited"));
}

TEST_F(FilesTest, DrivesComeFromTheStationAndItsFolders) {
  // A and D have no folders and are listed from the settings alone.
  EXPECT_EQ(files().GetLogicalDriveStrings(),
            (std::vector<std::string>{"A:\\", "C:\\", "D:\\", "F:\\"}));
  EXPECT_EQ(files().GetDriveType("A:\\"), DRIVE_REMOVABLE);
  EXPECT_EQ(files().GetDriveType("c:"), DRIVE_FIXED);
  EXPECT_EQ(files().GetDriveType("D:\\"), DRIVE_CDROM);
  EXPECT_EQ(files().GetDriveType("F:\\"), DRIVE_REMOTE);
  EXPECT_EQ(files().GetDriveType("Q:\\"), DRIVE_NO_ROOT_DIR);
  auto ex = files().GetDiskFreeSpaceEx("F:\\");
  ASSERT_TRUE(ex);
  EXPECT_EQ(ex->totalBytes, 3221225472u);
  EXPECT_EQ(ex->freeBytesToCaller, 3000000000u);
  // Windows 95's cluster call stops at 2 GiB.
  auto clusters = files().GetDiskFreeSpace("F:\\");
  ASSERT_TRUE(clusters);
  // Widened before the multiplication, so a product beyond 32 bits shows as too large and does not
  // wrap round to a small one.
  uint64_t cluster = uint64_t{clusters->sectorsPerCluster} * clusters->bytesPerSector;
  EXPECT_LE(cluster * clusters->totalClusters, 2147483648u);
  // The 3 GiB are cut to 2 GiB and rounded to whole clusters, so the result has to lie less than
  // 64 KiB under the cap.
  EXPECT_GT(cluster * clusters->totalClusters, 2147483648u - 65536);
  EXPECT_FALSE(files().GetDiskFreeSpace("A:\\"));  // no disk in the drive
  EXPECT_EQ(files().GetLastError(), ERROR_NOT_READY);
  EXPECT_FALSE(files().GetDiskFreeSpaceEx("Q:\\"));
}

TEST_F(FilesTest, DirectoriesAndTheCurrentDirectory) {
  EXPECT_EQ(files().GetCurrentDirectory(), "C:\\WINDOWS");
  ASSERT_TRUE(files().CreateDirectory("C:\\TEMP"));
  EXPECT_FALSE(files().CreateDirectory("c:\\temp"));
  EXPECT_EQ(files().GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(files().CreateDirectory("C:\\NO\\SUCH"));
  EXPECT_EQ(files().GetLastError(), ERROR_PATH_NOT_FOUND);
  // Resolved against C:\WINDOWS, so it leads to C:\TEMP. The bare X.TXT written next lands there.
  ASSERT_TRUE(files().SetCurrentDirectory("..\\TEMP"));
  EXPECT_EQ(files().GetCurrentDirectory(), "C:\\TEMP");
  ASSERT_TRUE(WriteAll(files(), "X.TXT", "x"));
  EXPECT_TRUE(FileExists(files(), "C:\\TEMP\\X.TXT"));
  EXPECT_FALSE(files().RemoveDirectory("C:\\TEMP"));
  EXPECT_EQ(files().GetLastError(), ERROR_DIR_NOT_EMPTY);
  // MoveFile does not overwrite: an existing target makes it fail, and X.TXT stays in place for
  // the delete below.
  EXPECT_FALSE(files().MoveFile("C:\\TEMP\\X.TXT", "C:\\AUTOEXEC.BAT"));
  EXPECT_EQ(files().GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(files().DeleteFile("X.TXT"));
  // TEMP is empty by now, and being the current directory does not stop its removal.
  EXPECT_TRUE(files().RemoveDirectory("C:\\TEMP"));
  // Writing to a listed drive without a folder makes the folder.
  EXPECT_TRUE(WriteAll(files(), "A:\\FLOPPY.TXT", "f"));
  EXPECT_EQ(s.Read("drives/A/FLOPPY.TXT"), "f");
}

// Listings deeper than the folders kept open find their folder again, part by part, for the
// sizes and times of their entries.
TEST(FilesListing, ListingsBeyondTheKeptDescriptorsStillGiveSizes) {
  TempStation s;
  s.Ini("[drives]\nC=fixed\n");
  std::string host = "drives/C";
  for (int i = 0; i < 300; ++i) host += "/d";
  s.Write(host + "/five.txt", "12345");
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  // Keeps the listings of all 300 levels open at once; a listing closed inside the loop would no
  // longer take up a descriptor. Declared after station, the handles are also destroyed before it.
  std::vector<std::unique_ptr<FindHandle>> open;
  std::string at = "C:";
  for (int i = 0; i < 300; ++i) {
    at += "\\d";
    open.push_back(station->files().FindFirstFile(at + "\\*.*"));
    ASSERT_TRUE(open.back()) << i;
  }
  // The dot entries come first, so the loop below steps past them. If five.txt were missing,
  // Next() would fail and the assertion would end the test instead of looping on.
  FindHandle& deepest = *open.back();
  while (deepest.Name() != "five.txt") ASSERT_TRUE(deepest.Next());
  EXPECT_EQ(deepest.Size(), 5u);
}

// Matching ignores case and covers the whole name, so *.EXE rejects setup.exe.bak. A dot before a
// final star may be absent from the name: *.* takes README and KESTA.* takes KESTA. A pattern
// ending in a dot takes names without an extension, and a question mark needs one character, so
// ?ETA.TXT rejects eta.txt.
TEST(PathMatching, WindowsWildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},        {"*", "a.b.c", true},
      {"*.EXE", "setup.exe", true},   {"*.EXE", "setup.exe.bak", false},
      {"KESTA.*", "KESTA", true},     {"KESTA.*", "kesta.id", true},
      {"*.", "README", true},         {"*.", "README.TXT", false},
      {"?ETA.TXT", "zeta.txt", true}, {"?ETA.TXT", "eta.txt", false},
      {"A*B*C", "aXXbYYc", true},     {"A*B*C", "aXXbYY", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

}  // namespace
