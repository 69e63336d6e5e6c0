/*
 * Checks the collector that copies system files such as AUTOEXEC.BAT and WIN.INI into one data
 * file. The tests place host files, load the station and call Collect, then decode the data file
 * with Entries and compare it with what was placed. The lines shown reveal where each file was
 * looked for, and the events of HookedStation reveal how streams were opened and how much each
 * transfer moved. As Load writes the station's settings to disk, PATH, Windows folder, version and
 * write limits have to be set before it.
 */
#include "softscan/system_files.h"

#include <gtest/gtest.h>

#include <functional>

#include "framework/inventory_file.h"
#include "hooked_station.h"
#include "station_fixture.h"

namespace softscan_test {
namespace {

using kvx::SystemFileItem;
using kvx::SystemFiles;

// One stored file: the number of the place it was looked for in, its name and directory, packed
// date and time, and its contents.
struct Entry {
  uint16_t location = 0;
  std::string name, directory;
  uint16_t date = 0, time = 0;
  uint32_t size = 0;
  std::string contents;
};

std::vector<Entry> Entries(const std::string& data) {
  // An entry is location (2), name length (2), name, directory length (2), directory, date (2),
  // time (2), size (4) and then as many content bytes as the size says. Each bound is checked
  // before the field behind it is read.
  std::vector<Entry> out;
  size_t at = kvx::kFileHeaderSize;
  while (at + 4 <= data.size()) {
    Entry e;
    e.location = U16(data, at);
    size_t n = U16(data, at + 2);
    if (at + 6 + n > data.size()) break;
    e.name = data.substr(at + 4, n);
    size_t d = U16(data, at + 4 + n);
    size_t tail = at + 6 + n + d;
    if (tail + 8 > data.size()) break;
    e.directory = data.substr(at + 6 + n, d);
    e.date = U16(data, tail);
    e.time = U16(data, tail + 2);
    e.size = U32(data, tail + 4);
    // The size comes from the file itself, so it is checked against what is left before the
    // contents are taken.
    if (tail + 8 + e.size > data.size()) break;
    e.contents = data.substr(tail + 8, e.size);
    out.push_back(e);
    at = tail + 8 + e.size;
  }
  // Also catches one to three stray bytes at the end, which are too few for the loop to start
  // another entry.
  EXPECT_EQ(at, data.size()) << "an entry is cut short";
  return out;
}

class SystemFilesTest : public StationFixture {
 protected:
  int Collect(platform::Station& station, const std::vector<SystemFileItem>& list, int showMode,
              const std::string& out = "C:\\KVX\\SYS.SF") {
    // A new collector for each call, so the error kept afterwards belongs to this run alone.
    SystemFiles collector(station, sink_);
    int result = collector.Collect("WKS000000042", out, list, showMode);
    error_ = collector.Error();
    return result;
  }
  fs::path DataPath() { return dir_ / "drives" / "C" / "KVX" / "SYS.SF"; }
  std::string DataFile() { return Read(DataPath()); }

  int error_ = 0;
};

TEST_F(SystemFilesTest, DefaultListOnWindows95) {
  const std::string autoexec = "@ECHO OFF\r\nPATH C:\\WINDOWS;C:\\DOS\r\n";
  const std::string config = "DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\nFILES=40\r\n";
  const std::string win = "[windows]\r\nload=\r\nrun=\r\n";
  static const char kSystem[] = "[boot]\r\nshell=Explorer.exe\r\n\x1a\x00\xff";
  // The size is taken from the array because the text holds a zero byte; one is subtracted for the
  // terminator of the literal.
  const std::string system(kSystem, sizeof kSystem - 1);  // Ctrl-Z, NUL and 0xFF kept as they are
  SetTime(File('C', "AUTOEXEC.BAT", autoexec), 890062220);
  File('C', "CONFIG.SYS", config);
  File('C', "WINDOWS/WIN.INI", win);
  File('C', "WINDOWS/SYSTEM.INI", system);
  File('C', "KVX/KESTA32.EXE", "MZ");
  platform::Station& station = Load();

  // An empty list stands for the four standard files, stored in a fixed order: two from the root
  // directory (location 1) and two from the Windows directory (location 3).
  ASSERT_EQ(Collect(station, {}, 1), 1);
  EXPECT_EQ(error_, 0);
  std::string data = DataFile();
  EXPECT_EQ(data.substr(0, kvx::kFileHeaderSize), kvx::BuildFileHeader("WKS000000042", 0));
  std::vector<Entry> entries = Entries(data);
  ASSERT_EQ(entries.size(), 4u);
  const struct {
    uint16_t location;
    const char *name, *directory;
    const std::string& contents;
  } want[] = {{1, "AUTOEXEC.BAT", "C:\\", autoexec},
              {1, "CONFIG.SYS", "C:\\", config},
              {3, "WIN.INI", "C:\\WINDOWS\\", win},
              {3, "SYSTEM.INI", "C:\\WINDOWS\\", system}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].location, want[i].location);
    // Names are stored in upper case, while the lines shown keep the lower case of the built-in
    // list.
    EXPECT_EQ(entries[i].name, want[i].name);
    EXPECT_EQ(entries[i].directory, want[i].directory);
    EXPECT_EQ(entries[i].size, want[i].contents.size());
    EXPECT_EQ(entries[i].contents, want[i].contents);
  }
  EXPECT_EQ(entries[0].date, (18 << 9) | (3 << 5) | 16);
  EXPECT_EQ(entries[0].time, (10 << 11) | (30 << 5) | 10);

  ASSERT_GE(ui_.lines.size(), 3u);
  EXPECT_EQ(ui_.lines[0], "Looking for file.....................autoexec.bat");
  EXPECT_EQ(ui_.lines[1], "Searching for file autoexec.bat in root directory (C:\\)");
  EXPECT_EQ(ui_.lines[2], "Storing file autoexec.bat");
  EXPECT_EQ(ui_.lines.size(), 12u);
  EXPECT_EQ(ui_.lines[10], "Searching for file system.ini in Windows directory (C:\\WINDOWS)");
}

TEST_F(SystemFilesTest, BigFileIsCopiedInChunksWithNoFileKeptOpen) {
  std::string big(40000, '\0');
  // The part i / 256 shifts the pattern by one every 256 bytes. The chunks at 0, 16384 and 32768
  // so begin with 0, 64 and 128, and a repeated or swapped chunk would be noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 256);
  File('C', "KVX/BIG.DAT", big);
  platform::Station& base = Load();
  HookedStation station(base);

  ASSERT_EQ(Collect(station, {{0, "BIG.DAT", "C:\\KVX"}}, 0), 1);
  // Source and data file must take turns: the collector closes one before it opens the other, for
  // each chunk.
  EXPECT_EQ(station.hooked().maxOpen, 1) << "two files were open at once";
  EXPECT_EQ(station.hooked().open, 0);
  std::vector<size_t> written, read;
  for (const StreamEvent& e : station.hooked().events) {
    if (e.op == 'w' && e.path == "C:\\KVX\\SYS.SF") written.push_back(e.bytes);
    if (e.op == 'r' && e.path == "C:\\KVX\\BIG.DAT") read.push_back(e.bytes);
  }
  // File header, entry header, then the contents in three chunks.
  EXPECT_EQ(written, (std::vector<size_t>{120, 2 + 2 + 7 + 2 + 7 + 8, 16384, 16384, 7232}));
  // The reads match the writes one for one and end with the last 7232 bytes; no extra read is made
  // to find the end of the file.
  EXPECT_EQ(read, (std::vector<size_t>{16384, 16384, 7232}));

  std::vector<Entry> entries = Entries(DataFile());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 40000u);
  EXPECT_EQ(entries[0].contents, big);
  EXPECT_EQ(entries[0].directory, "C:\\KVX\\");
}

TEST_F(SystemFilesTest, LocationsAndTheirTexts) {
  // The empty part between the semicolons must be passed over, and the backslash at the end must
  // not be doubled in the directory that is stored.
  ini_ += "[environment]\nPATH=C:\\WINDOWS;;C:\\TOOLS\\\n";
  File('C', "CFG/A.INI", "a");
  File('C', "KVX/B.INI", "b");  // the current directory
  File('C', "TOOLS/D.INI", "d");
  // The same name is in the current directory and on PATH with different contents, so the entry
  // shows which one wins: the current directory.
  File('C', "KVX/E.INI", "e-current");
  File('C', "TOOLS/E.INI", "e-path");
  File('C', "WINDOWS/F.INI", "f");
  File('C', "OTHER/G.INI", "g");
  File('C', "H.INI", "h");
  platform::Station& station = Load();

  // The item with the empty name ends the list, so NEVER.INI is not even looked for. Location 7
  // has no text of its own and is announced as the default path, yet the directory given with it
  // is still used.
  const std::vector<SystemFileItem> list = {
      {0, "A.INI", "C:\\CFG"},
      {0, "B.INI", ""},
      {2, "C.INI", ""},
      {2, "D.INI", ""},
      {2, "E.INI", ""},
      {3, "F.INI", ""},
      {7, "G.INI", "C:\\OTHER\\"},
      {1, "H.INI", ""},
      {0, "", ""},
      {0, "NEVER.INI", "C:\\"},
  };
  ASSERT_EQ(Collect(station, list, 1), 1);

  std::vector<std::string> where;
  for (const std::string& line : ui_.lines)
    if (line.rfind("Searching for file ", 0) == 0) where.push_back(line);
  EXPECT_EQ(where, (std::vector<std::string>{
                       "Searching for file A.INI in specified directory (C:\\CFG)",
                       "Searching for file B.INI in specified directory (none specified)",
                       "Searching for file C.INI in search path",
                       "Searching for file D.INI in search path",
                       "Searching for file E.INI in search path",
                       "Searching for file F.INI in Windows directory (C:\\WINDOWS)",
                       "Searching for file G.INI in default file path",
                       "Searching for file H.INI in root directory (C:\\)",
                   }));

  std::vector<std::string> found;
  for (const Entry& e : Entries(DataFile()))
    found.push_back(std::to_string(e.location) + " " + e.directory + e.name + "=" + e.contents);
  // C.INI is looked for but exists nowhere, so it gets no entry and does not make the run fail.
  // The rest keep the order of the list.
  EXPECT_EQ(found, (std::vector<std::string>{
                       "0 C:\\CFG\\A.INI=a",
                       "0 B.INI=b",  // the bare name, as it was opened
                       "2 C:\\TOOLS\\D.INI=d",
                       "2 C:\\KVX\\E.INI=e-current",
                       "3 C:\\WINDOWS\\F.INI=f",
                       "7 C:\\OTHER\\G.INI=g",
                       "1 C:\\H.INI=h",
                   }));
}

// Unlike a file named without a directory under location 0, one found through the path search is
// stored with the full current directory. The second item, found nowhere, leaves the result at 1.
TEST_F(SystemFilesTest, NotOnThePathIsLookedForInTheCurrentDirectory) {
  ini_ += "[environment]\nPATH=C:\\WINDOWS\n";
  File('C', "KVX/LOCAL.CFG", "here");
  platform::Station& station = Load();
  ASSERT_EQ(Collect(station, {{2, "LOCAL.CFG", ""}, {2, "NOWHERE.CFG", ""}}, 0), 1);
  std::vector<Entry> entries = Entries(DataFile());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].location, 2);
  EXPECT_EQ(entries[0].directory + entries[0].name, "C:\\KVX\\LOCAL.CFG");
}

// The path search takes PATH as the standard function does: quotes removed (a quoted part
// may hold ';'), and an empty quoted part ends the search.
TEST_F(SystemFilesTest, PathSearchTakesDirectoriesAsTheStandardSearch) {
  struct Case {
    // Without quotes C:\MY;DIR is two directories, so the file is missed; with quotes it is one.
    // An empty quoted part stops the search before C:\LATE, whereas a plain empty part is skipped.
    const char* path;
    const char* found;  // directory and name of the entry; empty: not found
  } cases[] = {
      {"C:\\NONE;\"C:\\MY;DIR\"", "C:\\MY;DIR\\Q.INI"},
      {"C:\\MY;DIR", ""},
      {"C:\\NONE;\"\";C:\\LATE", ""},
      {"C:\\NONE;;C:\\LATE", "C:\\LATE\\Q.INI"},
  };
  for (const Case& c : cases) {
    // Load reads PATH from the settings, so each case needs a fresh folder and station. PATH must
    // be appended after SetUp, which resets the settings.
    TearDown();
    SetUp();
    ini_ += std::string("[environment]\nPATH=") + c.path + "\n";
    File('C', "MY;DIR/Q.INI", "quoted");
    File('C', "LATE/Q.INI", "late");
    platform::Station& station = Load();
    ASSERT_EQ(Collect(station, {{2, "Q.INI", ""}}, 0), 1) << c.path;
    std::vector<Entry> entries = Entries(DataFile());
    std::vector<std::string> found;
    for (const Entry& e : entries) found.push_back(e.directory + e.name);
    // An empty expected text stands for no entry at all, not for an entry with an empty name.
    EXPECT_EQ(found, *c.found ? std::vector<std::string>{c.found} : std::vector<std::string>{})
        << c.path;
  }
}

TEST_F(SystemFilesTest, WindowsNtBootRootAndMissingVersion) {
  ini_ =
      "[station]\nplatform=winnt\nprogram=C:\\KVX\\KESTA32.EXE\nwindows=D:\\WINNT\n"
      "[version]\nmajor=4\nminor=0\nbuild=1381\n";
  drives_ = "[drives]\nC=fixed\nD=fixed\n";
  // The root directory comes out as the drive of the Windows installation, D:\, though the program
  // runs from C. The stored text is long and has spaces, which must not disturb that.
  registry_ =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
      "\"SystemRoot\"=\"D:\\\\SYSTEMS\\\\WINDOWS NT WORKSTATION 4.0\\\\WINNT\"\n";  // long
  File('D', "AUTOEXEC.BAT", "rem nt");
  File('D', "WINNT/WIN.INI", "[windows]");
  platform::Station& station = Load();
  ASSERT_EQ(Collect(station, {}, 1), 1);
  std::vector<Entry> entries = Entries(DataFile());
  // CONFIG.SYS and SYSTEM.INI were not created, so two of the four standard files remain.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].directory + entries[0].name, "D:\\AUTOEXEC.BAT");
  EXPECT_EQ(entries[1].directory + entries[1].name, "D:\\WINNT\\WIN.INI");
  EXPECT_EQ(ui_.lines[1], "Searching for file autoexec.bat in root directory (D:\\)");
}

TEST_F(SystemFilesTest, BootRootWithoutVersionIsTheDefaultPath) {
  ini_ = "[station]\nplatform=win95\nprogram=C:\\KVX\\KESTA32.EXE\nwindows=C:\\WINDOWS\n";
  File('C', "KVX/AUTOEXEC.BAT", "cwd");
  platform::Station& station = Load();
  // The case applies only where the settings above lead to a station without a version; otherwise
  // there is nothing to check.
  if (station.system().GetVersionEx()) GTEST_SKIP() << "the station always gives a version";
  ASSERT_EQ(Collect(station, {{1, "AUTOEXEC.BAT", ""}}, 1), 1);
  EXPECT_EQ(ui_.lines[1], "Searching for file AUTOEXEC.BAT in default file path");
  EXPECT_EQ(Entries(DataFile()).size(), 1u);
}

TEST_F(SystemFilesTest, ViewOnlyShowsAndWritesNothing) {
  File('C', "AUTOEXEC.BAT", "x");
  platform::Station& station = Load();
  ASSERT_EQ(Collect(station, {}, 3), 1);
  // Mode 3 is silent here, while the software scan still shows its lines in that mode.
  EXPECT_TRUE(ui_.lines.empty());
  EXPECT_FALSE(fs::exists(DataPath()));
}

TEST_F(SystemFilesTest, MissingFilesLeaveTheHeaderOnly) {
  // Creating the README makes AUTOEXEC.BAT a folder. It must be treated like a missing file, and
  // the run still succeeds.
  File('C', "AUTOEXEC.BAT/README", "a directory, not a file");
  platform::Station& station = Load();
  ASSERT_EQ(Collect(station, {}, 0), 1);
  EXPECT_EQ(DataFile(), kvx::BuildFileHeader("WKS000000042", 0));
}

TEST_F(SystemFilesTest, FailuresAreWriteErrors) {
  // 20000 bytes take two chunks, 16384 and 3616, which leaves a moment between reads for the
  // shrinking case.
  File('C', "CONFIG.SYS", std::string(20000, 'c'));
  platform::Station& base = Load();

  // The data file's folder does not exist.
  EXPECT_EQ(Collect(base, {}, 0, "C:\\NOFOLDER\\SYS.SF"), 0);
  // The software scan leaves its write error at 0 when its data file cannot be opened; this
  // collector reports one.
  EXPECT_EQ(error_, SystemFiles::kErrorWrite);

  struct Case {
    const char* what;
    std::function<void(HookedFiles&)> arm;
  } cases[] = {
      {"source cannot be opened",
       [](HookedFiles& f) {
         f.allowOpen = [](const std::string& p, const std::string&) {
           // Compared in lower case because the path carries the spelling of the built-in list. A
           // file that exists but cannot be opened ends the run with 0, whereas a missing one is
           // passed over.
           return p.find("config.sys") == std::string::npos;
         };
       }},
      {"data file refused for the contents",
       [](HookedFiles& f) {
         // The header and the entry header get through; the first chunk does not.
         f.allowOpen = [&f](const std::string& p, const std::string&) {
           int opened = 0;
           // The current attempt is already in the list, so the count is 1 for the header, 2 for
           // the entry header and 3 for the first chunk, which is refused. The added space keeps a
           // longer path with the same beginning from counting.
           for (const std::string& o : f.opens) opened += o.rfind(p + " ", 0) == 0;
           return p.find("SYS.SF") == std::string::npos || opened <= 2;
         };
       }},
      {"source shrinks while it is copied",
       [this](HookedFiles& f) {
         f.afterRead = [this](const std::string&, size_t) {
           // Cuts the file after the first chunk, so the remaining 3616 bytes cannot be read. The
           // file is not restored, so a case placed after this one would start with 100 bytes.
           fs::resize_file(dir_ / "drives" / "C" / "CONFIG.SYS", 100);
         };
       }},
  };
  for (Case& c : cases) {
    // Removes what the previous case left behind, and the new wrapper below starts with empty
    // counts and no hooks.
    fs::remove(DataPath());
    HookedStation station(base);
    c.arm(station.hooked());
    EXPECT_EQ(Collect(station, {}, 0), 0) << c.what;
    EXPECT_EQ(error_, SystemFiles::kErrorWrite) << c.what;
  }
}

TEST_F(SystemFilesTest, DataFileThatDoesNotTakeAChunkIsAWriteError) {
  // The header, the small file's entry of 34 bytes and the next entry header of 27 come to 181
  // bytes and fit. The first chunk of 16384 does not, so the failure falls in the contents and not
  // in a header.
  extra_ = "[faults]\nwrite_limit.C=5000\n";
  File('C', "AUTOEXEC.BAT", "small");
  File('C', "CONFIG.SYS", std::string(20000, 'c'));
  platform::Station& station = Load();
  EXPECT_EQ(Collect(station, {}, 0), 0);
  EXPECT_EQ(error_, SystemFiles::kErrorWrite);
}

}  // namespace
}  // namespace softscan_test
