/*
 * Checks how CompareFiles pairs the records of two inventory files and reports what was added,
 * removed or changed. The tests build ComparedFile values directly, without decoding bytes, and
 * Lines flattens the resulting changes into short strings, so one comparison covers their order,
 * keys and values. System files are also checked for the line differences attached to a change.
 */
#include "framework/data_file_diff.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kvx {
namespace {

ComparedFile Hardware(std::vector<ValueRecord> values) {
  ComparedFile f;
  f.head.kind = DataFileKind::Hardware;
  f.values = std::move(values);
  return f;
}

// An empty name marks a part record, printed as part.instance.attribute; other changes print
// directory and name. A changed value reads "~21.1.2 100>90", and an added or removed one leaves
// its missing side empty.
std::string Lines(const FileDiff& diff) {
  std::string out;
  for (const Change& c : diff.changes) {
    out += (c.kind == Change::kAdded ? "+" : c.kind == Change::kRemoved ? "-" : "~");
    if (c.name.empty()) {
      out += std::to_string(c.part) + "." + std::to_string(c.instance) + "." +
             std::to_string(c.attribute) + " " + c.before + ">" + c.after;
    } else {
      out += c.directory + c.name + " " + c.before + ">" + c.after;
    }
    for (const std::string& l : c.lines) out += " [" + l + "]";
    out += "\n";
  }
  return out;
}

TEST(DataFileDiff, ListPartsPairTheirEntriesByNameAndOtherPartsByInstance) {
  // C: D: E: before; D: gone after, so E: moved up to instance 2. Part 0 repeats 9 and 10.
  ComparedFile before = Hardware({{0, 1, 9, "WKS042"}, {0, 1, 9, "WKS042"},
                                  {21, 1, 1, "C:"}, {21, 1, 2, "100"},
                                  {21, 2, 1, "D:"}, {21, 2, 2, "0"},
                                  {21, 3, 1, "E:"}, {21, 3, 2, "50"},
                                  {23, 1, 1, "7"}, {23, 4, 8, "CD-ROM"}});
  // E: moves from instance 3 to 2 with equal values, so pairing by name reports nothing for it;
  // pairing by instance would show D: turning into E:. In part 23 the instance counts, so 4 and 5
  // give a removal and an addition. The repeated 0.1.9 pairs in order, and only its second value
  // differs.
  ComparedFile after = Hardware({{0, 1, 9, "WKS042"}, {0, 1, 9, "WKS043"},
                                 {21, 1, 1, "C:"}, {21, 1, 2, "90"},
                                 {21, 2, 1, "E:"}, {21, 2, 2, "50"},
                                 {23, 1, 1, "7"}, {23, 5, 8, "TAPE"}});
  FileDiff diff = CompareFiles(before, after);
  EXPECT_EQ(Lines(diff),
            "~0.1.9 WKS042>WKS043\n"
            "~21.1.2 100>90\n"
            "-21.2.1 D:>\n"
            "-21.2.2 0>\n"
            "-23.4.8 CD-ROM>\n"
            "+23.5.8 >TAPE\n");
  EXPECT_EQ(diff.added, 1u);
  // Counts records, not entries: two for D: and one for the CD-ROM.
  EXPECT_EQ(diff.removed, 3u);
  EXPECT_EQ(diff.changed, 2u);
  EXPECT_TRUE(CompareFiles(after, after).changes.empty());
}

TEST(DataFileDiff, EntriesAndTheLinesOfSystemFiles) {
  ComparedFile before, after;
  before.head.kind = after.head.kind = DataFileKind::Software;
  // The date and time of 1 are printed unchecked: year 1980, month 0, day 1, and one two-second
  // unit.
  before.software = {{"A.EXE", "C:\\", 1, 1, 1}, {"B.EXE", "C:\\", 2, 1, 1}};
  after.software = {{"B.EXE", "C:\\", 3, 1, 1}, {"C.EXE", "D:\\", 4, 1, 1}};
  EXPECT_EQ(Lines(CompareFiles(before, after)),
            "-C:\\A.EXE 1 bytes, 1980-00-01 00:00:02>\n"
            "~C:\\B.EXE 2 bytes, 1980-00-01 00:00:02>3 bytes, 1980-00-01 00:00:02\n"
            "+D:\\C.EXE >4 bytes, 1980-00-01 00:00:02\n");

  auto system = [](std::string contents, bool kept = true) {
    ComparedFile f;
    f.head.kind = DataFileKind::SystemFiles;
    ComparedFile::SystemFile file;
    file.entry = {3, "WIN.INI", "C:\\WINDOWS\\", 1, 1, static_cast<uint32_t>(contents.size()),
                  contents};
    // When false, the contents count as not kept for showing, though this helper still fills them
    // in.
    file.kept = kept;
    file.checksum = std::hash<std::string>()(contents);
    f.systemFiles.push_back(file);
    return f;
  };
  // Lines that left come before those that came in their place; the common ones are not
  // shown, whatever their line ends.
  FileDiff lines = CompareFiles(system("[windows]\r\nload=\r\nrun=\r\nbeep=yes\r\n"),
                                system("[windows]\nload=\nrun=X.EXE\nY.EXE\nbeep=yes\n"));
  ASSERT_EQ(lines.changes.size(), 1u);
  EXPECT_EQ(lines.changes[0].lines, (std::vector<std::string>{"- run=", "+ run=X.EXE", "+ Y.EXE"}));
  // "a" and "b" have the same size, so the size can't reveal the difference. One side without kept
  // contents is enough to replace the line list with the note.
  FileDiff large = CompareFiles(system("a", false), system("b"));
  EXPECT_EQ(large.changes[0].lines,
            (std::vector<std::string>{"(the contents differ; they are too large to show)"}));
}

}  // namespace
}  // namespace kvx
