/*
 * Runs the software scan on a station built in a temporary folder and checks what comes out of it:
 * the return value, the two counts, the write error, the data file and the lines shown. Each
 * station test puts host files in place, loads the station, calls Scan and decodes the result with
 * Records. Settings such as drives or write limits must be changed before Load, which writes them
 * to disk. Tests that need a fault during the walk wrap the loaded station in a HookedStation and
 * set its hooks before scanning. The extension matcher is tested on its own, without a station.
 */
#include "softscan/software_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "framework/inventory_file.h"
#include "hooked_station.h"
#include "station_fixture.h"

namespace softscan_test {
namespace {

using kvx::SoftwareScan;

// One decoded record. Date and time stay in their packed 16-bit form, so tests compare them with
// shifted fields.
struct Record {
  std::string name, directory;
  uint32_t size = 0;
  uint16_t date = 0, time = 0;
};

// Decodes the records after the header; fails the test on a short or malformed record.
std::vector<Record> Records(const std::string& data) {
  // A record is a two-byte length and the name, a two-byte length and the directory, then 16
  // bytes: size (4), date (2), time (2) and eight zeros. Numbers are stored low byte first.
  std::vector<Record> out;
  size_t at = kvx::kFileHeaderSize;
  while (at < data.size()) {
    Record r;
    if (at + 2 > data.size()) break;
    size_t n = U16(data, at);
    // Covers the name and also the two bytes of the directory length that follow it, which are
    // read next.
    if (at + 2 + n + 2 > data.size()) break;
    r.name = data.substr(at + 2, n);
    size_t d = U16(data, at + 2 + n);
    size_t tail = at + 4 + n + d;
    if (tail + 16 > data.size()) break;
    r.directory = data.substr(at + 4 + n, d);
    r.size = U32(data, tail);
    r.date = U16(data, tail + 4);
    r.time = U16(data, tail + 6);
    EXPECT_EQ(data.substr(tail + 8, 8), std::string(8, '\0'));
    out.push_back(r);
    // Moves on only after a whole record. A break above leaves the position short of the end, and
    // that is what makes the final comparison fail; data shorter than the header fails there too.
    at = tail + 16;
  }
  EXPECT_EQ(at, data.size()) << "a record is cut short";
  return out;
}

class SoftwareScanTest : public StationFixture {
 protected:
  // Runs StartScan and returns its result; the counts go to scanned_ and found_.
  int Scan(platform::Station& station, const std::vector<std::string>& extensions, int showMode,
           const std::string& out = "F:\\INBOX\\SOFT.SW") {
    SoftwareScan scan(station, sink_);
    scanned_ = found_ = 0;
    int result = scan.StartScan(&scanned_, &found_, "WKS000000042", out, extensions, showMode);
    // Must be asked while the scan object still exists. It tells a data file that could not be
    // opened (0) from one that stopped taking data (1), since StartScan can return 0 for both.
    writeError_ = scan.WriteError();
    return result;
  }
  // Reads the host file behind the default output path of Scan, so it is of use only when a test
  // keeps that default.
  std::string DataFile() { return Read(dir_ / "drives" / "F" / "INBOX" / "SOFT.SW"); }

  uint32_t scanned_ = 0, found_ = 0;
  int writeError_ = 0;
};

// The text after the first dot is compared as a whole and without regard to case: A.B.EXE has the
// extension B.EXE, so it fails against EXE but matches B.EXE. A trailing space counts as part of
// the extension, and a star accepts names with no dot at all.
TEST(SoftwareScanMatch, ExtensionIsEverythingAfterTheFirstDot) {
  const std::vector<std::string> defaults = {"EXE", "COM", "BAT"};
  const std::vector<std::string> star = {"TXT", "*"};
  const std::vector<std::string> dotted = {"B.EXE"};
  struct Case {
    const char* name;
    const std::vector<std::string>* list;
    bool match;
  } cases[] = {
      {"NOTEPAD.EXE", &defaults, true},
      {"notepad.exe", &defaults, true},
      {"Edit.Com", &defaults, true},
      {"RUN.bAt", &defaults, true},
      {"A.B.EXE", &defaults, false},
      {"A.B.EXE", &dotted, true},
      {"EXE", &defaults, false},
      {"NOTEPAD.", &defaults, false},
      {".EXE", &defaults, true},
      {"...", &defaults, false},
      {"NOTEPAD.EXE ", &defaults, false},
      {"NODOT", &star, true},
      {"...", &star, true},
      {"X.DLL", &star, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SoftwareScan::MatchesExtension(c.name, *c.list), c.match) << c.name;
  // For the matcher an empty list matches nothing. The switch to EXE, COM and BAT for an empty
  // list shows only when a scan is started.
  EXPECT_FALSE(SoftwareScan::MatchesExtension("X.EXE", {}));
}

TEST_F(SoftwareScanTest, DefaultExtensionsWriteUpperCasedRecords) {
  // The size is 0x8600, which has different bytes in its two low places, so the byte check further
  // down would notice a wrong byte order.
  fs::path notepad = File('C', "WINDOWS/NOTEPAD.EXE", std::string(34304, 'N'));
  SetTime(notepad, 890062220);  // 1998-03-16 15:30:20 UTC, 10:30:20 local
  File('C', "Tools/run.bat", "@echo off\r\n");
  File('C', "Tools/Edit.Com", "x");
  File('C', "README.TXT", "r");
  File('C', "Tools/A.B.EXE", "ab");
  File('C', "Tools/NODOT", "n");
  platform::Station& station = Load();

  ASSERT_EQ(Scan(station, {}, 1), 1);
  EXPECT_EQ(writeError_, 0);
  // Files that do not match are counted as scanned as well: README.TXT, A.B.EXE and NODOT make the
  // difference between 6 and 3.
  EXPECT_EQ(scanned_, 6u);
  EXPECT_EQ(found_, 3u);

  std::string data = DataFile();
  ASSERT_GE(data.size(), kvx::kFileHeaderSize);
  EXPECT_EQ(data.substr(0, kvx::kFileHeaderSize), kvx::BuildFileHeader("WKS000000042", 0));
  std::map<std::string, Record> byName;
  // Keyed by full path, so the checks do not depend on the order in which the host lists the
  // files.
  for (const Record& r : Records(data)) byName[r.directory + r.name] = r;
  ASSERT_EQ(byName.size(), 3u);
  ASSERT_TRUE(byName.count("C:\\WINDOWS\\NOTEPAD.EXE"));
  const Record& n = byName["C:\\WINDOWS\\NOTEPAD.EXE"];
  EXPECT_EQ(n.size, 34304u);
  // The year is counted from 1980, so 1998 is 18, followed by four bits of month and five of day:
  // 9216 + 96 + 16 = 9328, or 0x2470.
  EXPECT_EQ(n.date, (18 << 9) | (3 << 5) | 16);
  // Seconds are kept in steps of two, so 20 becomes 10. The hour is local: the station's offset of
  // -300 minutes turns 15:30 UTC into 10:30. The result is 20480 + 960 + 10 = 21450, or 0x53CA.
  EXPECT_EQ(n.time, (10 << 11) | (30 << 5) | 10);
  EXPECT_TRUE(byName.count("C:\\TOOLS\\RUN.BAT"));
  EXPECT_TRUE(byName.count("C:\\TOOLS\\EDIT.COM"));

  // The exact bytes of one record.
  std::string expected;
  // The explicit lengths are needed because these literals contain zero bytes, at which a plain
  // conversion to a string would stop. 0x0B is 11, the length of both the name and the directory.
  expected += std::string("\x0B\x00", 2) + "NOTEPAD.EXE" + std::string("\x0B\x00", 2) +
              "C:\\WINDOWS\\" + std::string("\x00\x86\x00\x00", 4);
  expected.push_back(static_cast<char>(n.date & 0xFF));
  expected.push_back(static_cast<char>(n.date >> 8));
  expected.push_back(static_cast<char>(n.time & 0xFF));
  expected.push_back(static_cast<char>(n.time >> 8));
  expected += std::string(8, '\0');
  EXPECT_NE(data.find(expected), std::string::npos);

  std::vector<std::string> lines = ui_.lines;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Searching for files of type..........*.EXE");
  // The 37 spaces are as wide as the first line's text with its dots, so the patterns stand under
  // each other.
  EXPECT_EQ(lines[1], std::string(37, ' ') + "*.COM");
  EXPECT_EQ(lines[2], std::string(37, ' ') + "*.BAT");
  EXPECT_EQ(lines[3], "Scanning Drive: C:\\");
}

// Each drive holds a file that would match, so a drive wrongly included would raise the count
// above 4: three files on C and one on E.
TEST_F(SoftwareScanTest, StarMatchesEveryFileAndOnlyFixedDrivesAreScanned) {
  drives_ = "[drives]\nA=removable\nC=fixed\nD=cdrom\nE=fixed\nF=remote\n";
  File('A', "SETUP.EXE");
  File('C', "NODOT");
  File('C', "...");
  File('C', "X.DLL");
  File('D', "CD.EXE");
  File('E', "GAMES/DOOM.EXE");
  File('F', "PUBLIC/LOGIN.EXE");
  platform::Station& station = Load();

  ASSERT_EQ(Scan(station, {"*"}, 2), 1);
  EXPECT_EQ(scanned_, 4u);
  EXPECT_EQ(found_, 4u);
  std::set<std::string> paths;
  for (const Record& r : Records(DataFile())) paths.insert(r.directory + r.name);
  EXPECT_EQ(paths,
            (std::set<std::string>{"C:\\NODOT", "C:\\...", "C:\\X.DLL", "E:\\GAMES\\DOOM.EXE"}));
  // The drive lines are added in every show mode; the type lines only when shown.
  EXPECT_EQ(ui_.lines, (std::vector<std::string>{"Scanning Drive: C:\\", "Scanning Drive: E:\\"}));
}

// Show mode 3 walks and counts as usual but creates no data file. The three lines are two type
// lines and one drive line.
TEST_F(SoftwareScanTest, ViewOnlyCountsWithoutAFile) {
  File('C', "DOS/EDIT.COM");
  File('C', "DOS/README.TXT");
  platform::Station& station = Load();

  ASSERT_EQ(Scan(station, {"com", "TXT"}, 3), 1);
  EXPECT_EQ(scanned_, 2u);
  EXPECT_EQ(found_, 2u);
  EXPECT_FALSE(fs::exists(dir_ / "drives" / "F" / "INBOX" / "SOFT.SW"));
  ASSERT_EQ(ui_.lines.size(), 3u);
  // The type is shown as the caller wrote it, although the comparison ignores case.
  EXPECT_EQ(ui_.lines[0], "Searching for files of type..........*.com");
}

TEST_F(SoftwareScanTest, WalkIsDepthFirst) {
  for (const char* p : {"A/1.EXE", "A/B/2.EXE", "A/B/C/3.EXE", "A/B/4.EXE", "A/D/5.EXE", "A/6.EXE",
                        "E/7.EXE", "8.EXE"})
    File('C', p);
  platform::Station& station = Load();
  ASSERT_EQ(Scan(station, {}, 0), 1);
  ASSERT_EQ(found_, 8u);
  // The progress names each folder as it is entered with the files met before it, and is
  // cleared at the end.
  EXPECT_EQ(ui_.progress,
            (std::vector<std::string>{"0 files  C:\\", "1 files  C:\\A\\", "3 files  C:\\A\\B\\",
                                      "5 files  C:\\A\\B\\C\\", "6 files  C:\\A\\D\\",
                                      "7 files  C:\\E\\", "8 files  C:\\KVX\\", ""}));

  // Depth first: the records of every subtree form one block.
  std::vector<std::string> dirs;
  for (const Record& r : Records(DataFile())) dirs.push_back(r.directory);
  for (const std::string& top : dirs) {
    size_t first = dirs.size(), last = 0, count = 0;
    for (size_t i = 0; i < dirs.size(); ++i) {
      if (dirs[i].rfind(top, 0) != 0) continue;
      first = std::min(first, i);
      last = i;
      ++count;
    }
    EXPECT_EQ(last - first + 1, count) << "the subtree " << top << " is split";
  }
}

TEST_F(SoftwareScanTest, LongNamesAndDeepNesting) {
  std::string longName = std::string(251, 'l') + ".exe";
  // Together with "C:\" the full path is 258 bytes, still within the limit, so the file must be
  // found.
  ASSERT_EQ(longName.size(), 255u);
  File('C', longName);
  // A path holds at most 260 bytes: the walk goes down as far as its search pattern fits.
  std::string deep;
  for (int i = 0; i < 300; ++i) {
    deep += "D" + std::to_string(i % 10) + "/";
    if (i == 83) File('C', deep + "LAST.BAT");  // "C:\" and 84 levels: 258 bytes with "*.*"
    // With 85 levels the folder path is 3 + 255 = 258 bytes, and the search pattern brings it to
    // 261, one more than fits. This file and BOTTOM.BAT must stay unseen without failing the scan.
    if (i == 84) File('C', deep + "BEYOND.BAT");
  }
  File('C', deep + "BOTTOM.BAT");
  platform::Station& station = Load();

  ASSERT_EQ(Scan(station, {}, 0), 1);
  EXPECT_EQ(found_, 2u);
  std::vector<Record> records = Records(DataFile());
  ASSERT_EQ(records.size(), 2u);
  bool sawLong = false, sawDeep = false;
  for (const Record& r : records) {
    if (r.name.size() == 255) {
      sawLong = true;
      EXPECT_EQ(r.name, std::string(251, 'L') + ".EXE");
      EXPECT_EQ(r.directory, "C:\\");
    } else {
      sawDeep = true;
      EXPECT_EQ(r.name, "LAST.BAT");
      // "C:\" is three bytes and each level adds three more, such as "D0\", giving 255.
      EXPECT_EQ(r.directory.size(), 3u + 84 * 3);
    }
  }
  EXPECT_TRUE(sawLong && sawDeep);
}

// Here the result is 0 while the write error stays 0, which separates this case from a header that
// fails to write.
TEST_F(SoftwareScanTest, DataFileThatCannotBeOpenedFailsWithoutWriteError) {
  File('C', "X.EXE");
  platform::Station& station = Load();
  scanned_ = found_ = 7;
  EXPECT_EQ(Scan(station, {}, 1, "C:\\MISSING\\DIR\\SOFT.SW"), 0);
  EXPECT_EQ(writeError_, 0);
  EXPECT_EQ(scanned_, 0u);
  EXPECT_EQ(found_, 0u);
  // Nothing was scanned: no drive line.
  for (const std::string& line : ui_.lines)
    EXPECT_EQ(line.find("Scanning Drive"), std::string::npos);
}

TEST_F(SoftwareScanTest, UnreadableDirectoryIsSkippedAndTheWalkGoesOn) {
  for (const char* p : {"A/1.EXE", "LOCKED/2.EXE", "LOCKED/SUB/3.EXE", "Z/4.EXE"}) File('C', p);
  platform::Station& base = Load();
  HookedStation station(base);
  // The hook compares the complete pattern, so only the listing of LOCKED itself is refused. SUB
  // is not reached because it can be learned of only from that listing.
  station.hooked().failFind = [](const std::string& pattern) {
    return pattern == "C:\\LOCKED\\*.*";
  };
  ASSERT_EQ(Scan(station, {}, 0), 1);
  EXPECT_EQ(scanned_, 2u);
  std::set<std::string> paths;
  for (const Record& r : Records(DataFile())) paths.insert(r.directory + r.name);
  EXPECT_EQ(paths, (std::set<std::string>{"C:\\A\\1.EXE", "C:\\Z\\4.EXE"}));
}

// The file is deleted after it was listed and before its size is fetched. Its record must still be
// written in full, or Records would report a cut; the size it carries is left unchecked.
TEST_F(SoftwareScanTest, FileVanishingBeforeItsSizeIsReadGivesAWholeRecord) {
  File('C', "GONE.EXE", "12345");
  File('C', "STAY.EXE", "1");
  platform::Station& base = Load();
  HookedStation station(base);
  station.hooked().beforeSize = [&](const std::string& name) {
    if (name == "GONE.EXE") fs::remove(dir_ / "drives" / "C" / "GONE.EXE");
  };
  ASSERT_EQ(Scan(station, {}, 0), 1);
  EXPECT_EQ(found_, 2u);
  EXPECT_EQ(Records(DataFile()).size(), 2u);
}

TEST_F(SoftwareScanTest, LinksAreNeverFollowed) {
  // Lies beside the drives folder, so a scan can get here only through one of the links.
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  // At 5000 bytes the target differs clearly from the listed files of one and two bytes, so a size
  // taken through a link would be noticed.
  std::ofstream(outside / "SECRET.EXE") << std::string(5000, 's');
  File('C', "REAL/SWAPPED.EXE", "12");
  File('C', "REAL/STAY.EXE", "1");
  fs::create_directory_symlink(outside, dir_ / "drives" / "C" / "LINKDIR");
  fs::create_symlink(outside / "SECRET.EXE", dir_ / "drives" / "C" / "LINK.EXE");
  platform::Station& base = Load();
  HookedStation station(base);
  // Put in place of a listed file, a link does not lend its target's size.
  station.hooked().beforeSize = [&](const std::string& name) {
    if (name != "SWAPPED.EXE") return;
    fs::path swapped = dir_ / "drives" / "C" / "REAL" / "SWAPPED.EXE";
    // The old file has to go first, because creating a link fails when the name is taken.
    fs::remove(swapped);
    fs::create_symlink(outside / "SECRET.EXE", swapped);
  };
  ASSERT_EQ(Scan(station, {}, 0), 1);
  // Neither the linked folder nor the linked file is counted, even as scanned; the two files in
  // REAL are the whole total.
  EXPECT_EQ(scanned_, 2u);
  std::map<std::string, uint32_t> sizes;
  for (const Record& r : Records(DataFile())) sizes[r.directory + r.name] = r.size;
  // The swapped file keeps its record but with size 0: neither the 2 bytes it had when listed nor
  // the 5000 of the link's target.
  EXPECT_EQ(sizes, (std::map<std::string, uint32_t>{{"C:\\REAL\\STAY.EXE", 1},
                                                    {"C:\\REAL\\SWAPPED.EXE", 0}}));
}

// A walk lists a subfolder through its parent's open listing; a folder moved since then must
// not be reached under its old name.
TEST_F(SoftwareScanTest, ListingUnderAMovedFolderFails) {
  File('C', "OLD/SUB/X.EXE");
  platform::Station& station = Load();
  platform::Files& files = station.files();
  // Stays open across the move on purpose, since a lookup through this listing is what could still
  // reach the folder under its old name.
  std::unique_ptr<platform::FindHandle> parent = files.FindFirstFile("C:\\OLD\\*.*");
  ASSERT_TRUE(parent);
  ASSERT_TRUE(files.MoveFile("C:\\OLD", "C:\\NEW"));
  EXPECT_FALSE(files.FindFirstFile("C:\\OLD\\SUB\\*.*"));
  // Shows that the contents did move, so the failure just before comes from the old path and not
  // from a lost folder.
  std::unique_ptr<platform::FindHandle> moved = files.FindFirstFile("C:\\NEW\\SUB\\*.EXE");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Name(), "X.EXE");
}

TEST_F(SoftwareScanTest, WriteErrorStopsOnlyTheDirectoryConcerned) {
  // Room for the header, the record of C:\A\A1.EXE and half of the next one.
  const size_t record = 2 + 6 + 2 + 5 + 16;
  extra_ = "[faults]\nwrite_limit.F=" + std::to_string(120 + record + 10) + "\n";
  for (const char* p : {"A/A1.EXE", "A/A2.EXE", "A/A3.EXE", "B/B1.EXE", "B/B2.EXE", "Z.TXT"})
    File('C', p);
  platform::Station& station = Load();

  // A write error in the middle of the walk does not turn the result into 0; the caller has to ask
  // WriteError to learn of it.
  EXPECT_EQ(Scan(station, {}, 1), 1);
  EXPECT_EQ(writeError_, 1);
  // A stops at A2, B at B1; the root goes on to Z.TXT.
  EXPECT_EQ(scanned_, 4u);
  // A matching file is counted even when its record fails to write: A1, A2 and B1.
  EXPECT_EQ(found_, 3u);
  std::vector<Record> records = Records(DataFile());
  // Records also requires the file to end exactly after the last record, so the ten bytes that
  // fitted of the second one must not remain.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].directory + records[0].name, "C:\\A\\A1.EXE");
}

TEST_F(SoftwareScanTest, HeaderThatFailsToWriteIsAWriteError) {
  // The header takes 120 bytes, so it cannot fit. The scan then gives up before looking at any
  // file.
  extra_ = "[faults]\nwrite_limit.F=100\n";
  File('C', "X.EXE");
  platform::Station& station = Load();
  EXPECT_EQ(Scan(station, {}, 1), 0);
  EXPECT_EQ(writeError_, 1);
  EXPECT_EQ(scanned_, 0u);
}

}  // namespace
}  // namespace softscan_test
