/*
 * Checks the agent's category questions from the saved revisions to the answers written out.
 * ConfigOptions carries the state: categories hold the current revision and answer of a question,
 * savedRevisions the revision last dealt with, matched by uniqueId. A category is due when it has
 * no saved entry or its revision is above the saved one; prompting stores the answer and saves the
 * revision, and kesta.cus keeps the table between runs. The file tests work on a test station and
 * the prompt tests on a RecordingUi with scripted answers.
 */
#include "agent/categories.h"

#include <gtest/gtest.h>

#include "agent/config_options.h"
#include "platform/ui.h"
#include "tests/unit/agent_inputs/test_station.h"

namespace kvx {
namespace {

// Builds the file bytes by hand, low byte first and eight bytes an entry, so the tests pin the
// format on any host: {1, 2} gives 01 00 00 00 02 00 00 00.
std::string Entries(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
  std::string bytes;
  for (auto [id, revision] : entries)
    for (uint32_t v : {id, revision})
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
  return bytes;
}

// The id also shapes the name and prompt, so a recorded prompt shows which category was asked. The
// code is a separate number, used in the custom data.
CategoryEntry Category(uint32_t code, uint32_t id, uint32_t revision, bool mandatory = false) {
  CategoryEntry c;
  c.code = code;
  c.name = "Name" + std::to_string(id);
  c.prompt = "Prompt" + std::to_string(id);
  c.uniqueId = id;
  c.editRevision = revision;
  c.mandatory = mandatory;
  return c;
}

TEST(RevisionFileTest, ReadsWholeEntriesOnly) {
  testing::TestStation station;
  ConfigOptions config;
  ReadCustomDB(station.station(), config);  // no file
  EXPECT_TRUE(config.savedRevisions.empty());

  // What follows the second entry is too short for a third, so two entries load. The id 0xFFFFFFFF
  // is ordinary data, not an end mark.
  station.Write("drives/C/kesta.cus", Entries({{1, 2}, {0xFFFFFFFF, 7}}) + "\x05\0\0\0");
  ReadCustomDB(station.Reload(), config);
  ASSERT_EQ(config.savedRevisions.size(), 2u);
  EXPECT_EQ(config.savedRevisions[1].uniqueId, 0xFFFFFFFFu);
  EXPECT_EQ(config.savedRevisions[1].revision, 7u);

  std::string many;
  for (uint32_t i = 0; i < 70; ++i) many += Entries({{i, i}});
  station.Write("drives/C/kesta.cus", many);
  ReadCustomDB(station.Reload(), config);
  EXPECT_EQ(config.savedRevisions.size(), kMaxSavedRevisions);
}

TEST(RevisionFileTest, WriteReplacesTheReadOnlyFile) {
  testing::TestStation station;
  ConfigOptions config;
  config.savedRevisions = {{1, 2}, {3, 4}};
  ASSERT_EQ(WriteCustomDB(station.station(), config), 1);
  EXPECT_EQ(station.Read("drives/C/kesta.cus"), Entries({{1, 2}, {3, 4}}));
  const uint32_t attributes = platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN |
                              platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_ARCHIVE;
  EXPECT_EQ(station.station().files().GetFileAttributes("C:\\kesta.cus"), attributes);

  // The first write left the file read-only, so this one has to get past that attribute, and the
  // shorter table must leave none of the old 16 bytes behind.
  config.savedRevisions = {{9, 9}};
  ASSERT_EQ(WriteCustomDB(station.Reload(), config), 1);
  EXPECT_EQ(station.Read("drives/C/kesta.cus"), Entries({{9, 9}}));

  testing::TestStation noBoot("win95", "");
  EXPECT_EQ(WriteCustomDB(noBoot.station(), config), 0);
}

// A write that fails on the way (a full disk) keeps the saved revisions as they were.
TEST(RevisionFileTest, AFailedWriteKeepsTheOldFile) {
  testing::TestStation station;
  ConfigOptions config;
  config.savedRevisions = {{1, 2}, {3, 4}, {5, 6}};
  ASSERT_EQ(WriteCustomDB(station.station(), config), 1);
  // Four entries take 32 bytes, more than the limit of 8 lets through, so the save after Reload
  // fails.
  station.Write("station.ini", station.Read("station.ini") + "[faults]\nwrite_limit.C=8\n");
  config.savedRevisions.push_back({7, 8});
  EXPECT_EQ(WriteCustomDB(station.Reload(), config), 0);
  EXPECT_EQ(station.Read("drives/C/kesta.cus"), Entries({{1, 2}, {3, 4}, {5, 6}}));
  // No kesta.$cu may stay behind after the failure, and the old file must still have its four
  // attributes.
  EXPECT_FALSE(station.Exists("drives/C/kesta.$cu"));
  EXPECT_EQ(station.station().files().GetFileAttributes("C:\\kesta.cus"),
            platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN |
                platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_ARCHIVE);
}

TEST(RevisionTableTest, ChangedAndSaved) {
  ConfigOptions config;
  config.categories = {Category(1, 10, 2), Category(2, 20, 5)};
  // An empty table: everything changed.
  EXPECT_EQ(CategoryChanged(config, 0), 1);
  EXPECT_EQ(AnyCategoryChanged(config), 1);

  config.savedRevisions = {{10, 2}};
  EXPECT_EQ(CategoryChanged(config, 0), 0);
  EXPECT_EQ(CategoryChanged(config, 1), 1);  // no entry
  EXPECT_EQ(AnyCategoryChanged(config), 1);  // fewer entries than categories

  config.savedRevisions = {{10, 2}, {20, 6}, {20, 1}};
  EXPECT_EQ(CategoryChanged(config, 1), 0);  // a higher saved revision; the first entry decides
  EXPECT_EQ(AnyCategoryChanged(config), 0);

  // As a signed number this would be negative and so below the saved 2.
  config.categories[0].editRevision = 0x80000000;  // unsigned comparison
  EXPECT_EQ(CategoryChanged(config, 0), 1);
  // Saving copies the current revision even when it is lower: the entry with 6 goes down to 5.
  SaveRevision(config, 0);
  SaveRevision(config, 1);
  EXPECT_EQ(config.savedRevisions[0].revision, 0x80000000u);
  EXPECT_EQ(config.savedRevisions[1].revision, 5u);
  EXPECT_EQ(config.savedRevisions[2].revision, 5u);  // every entry of the id
  EXPECT_EQ(AnyCategoryChanged(config), 0);

  config.categories.push_back(Category(3, 30, 1));
  SaveRevision(config, 2);
  ASSERT_EQ(config.savedRevisions.size(), 4u);
  EXPECT_EQ(config.savedRevisions[3].uniqueId, 30u);

  // With no categories there is nothing to ask, although an empty table otherwise means changed.
  ConfigOptions none;
  EXPECT_EQ(AnyCategoryChanged(none), 0);

  // A full table takes no more entries.
  ConfigOptions full;
  full.categories = {Category(1, 999, 1)};
  // The entries take ids from 0 up, so 999 isn't among them and would need a new one.
  for (uint32_t i = 0; i < kMaxSavedRevisions; ++i) full.savedRevisions.push_back({i, 0});
  SaveRevision(full, 0);
  EXPECT_EQ(full.savedRevisions.size(), kMaxSavedRevisions);
}

TEST(PromptTest, AsksTheCategoriesThatAreDue) {
  ConfigOptions config;
  config.categories = {Category(300, 1, 1), Category(2, 2, 1, true), Category(3, 3, 4)};
  config.savedRevisions = {{1, 1}, {2, 1}, {3, 3}};

  platform::RecordingUi ui;
  // Blanks, tabs and control characters go from both ends, the space inside stays and letters
  // become capitals.
  ui.answers = {std::string(" \t room 12 \x01")};
  EXPECT_EQ(PromptCategories(ui, config, 0), 1);
  // Only the category whose revision rose is asked.
  EXPECT_EQ(ui.prompts, (std::vector<std::string>{"Name3: Prompt3"}));
  EXPECT_EQ(config.categories[2].value, "ROOM 12");
  EXPECT_EQ(config.savedRevisions[2].revision, 4u);

  // All scheduled: every category, in order. The mandatory one refuses blanks; Cancel empties
  // the first and still saves its revision.
  platform::RecordingUi all;
  config.categories[0].editRevision = 2;
  // Cancel goes to the first category, the next three answers to the second and x to the third,
  // which makes five prompts. The two blank tries show a box apiece; the 50 letters are cut to 47.
  all.answers = {std::nullopt, std::string(""), std::string("   "), std::string(50, 'q'),
                 std::string("x")};
  EXPECT_EQ(PromptCategories(all, config, 1), 1);
  EXPECT_EQ(all.prompts.size(), 5u);
  ASSERT_EQ(all.boxes.size(), 2u);
  EXPECT_EQ(all.boxes[0].caption, "KVX Inventory Agent");
  EXPECT_EQ(all.boxes[0].text, "Data Entry Is Required");
  EXPECT_EQ(config.categories[0].value, "");
  EXPECT_EQ(config.savedRevisions[0].revision, 2u);
  EXPECT_EQ(config.categories[1].value, std::string(47, 'Q'));
  EXPECT_EQ(config.categories[2].value, "X");
}

// End of input must not loop on the mandatory category: it is asked once, its revision stays
// unsaved and the prompting moves on to the next.
TEST(PromptTest, EndOfInputOnAMandatoryCategoryLeavesItDue) {
  ConfigOptions config;
  config.categories = {Category(1, 1, 3, true), Category(2, 2, 1)};
  platform::RecordingUi ui;  // no answers: end of input
  EXPECT_EQ(PromptCategories(ui, config, 1), 1);
  EXPECT_EQ(ui.prompts.size(), 2u);
  EXPECT_EQ(config.categories[0].value, "");
  EXPECT_EQ(CategoryChanged(config, 0), 1);  // asked again next run
  EXPECT_EQ(CategoryChanged(config, 1), 0);  // a cancelled one is saved
}

// Code 300 becomes 44 (300 - 256). Category 5 has no value and so no record. A record is 13 bytes
// and then its text without a closing NUL: ROOM 12 takes 20 bytes and SALES 18.
TEST(CustomDataTest, OneRecordPerValueWithTheCodesLowByte) {
  testing::TestStation station;
  ConfigOptions config;
  config.categories = {Category(300, 1, 1), Category(5, 2, 1), Category(7, 3, 1)};
  config.categories[0].value = "ROOM 12";
  config.categories[2].value = "SALES";
  ASSERT_EQ(WriteCustomData(station.station().files(), "C:\\OUT.HW", config), 1);
  const std::string bytes = station.Read("drives/C/OUT.HW");
  std::string expected;
  for (auto [attribute, value] : {std::pair<uint8_t, std::string>{44, "ROOM 12"}, {7, "SALES"}}) {
    expected += std::string("\x1b\x01", 2) + std::string(8, '\0') + static_cast<char>(attribute);
    expected += static_cast<char>(value.size());
    expected += '\0';
    expected += value;
  }
  EXPECT_EQ(bytes, expected);

  EXPECT_EQ(WriteCustomData(station.station().files(), "Q:\\NOWHERE\\OUT.HW", config), 0);
}

}  // namespace
}  // namespace kvx
