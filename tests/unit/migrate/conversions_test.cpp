// The record conversions byte by byte, the type lookup, the category scan, the manufacturer
// rewrite and the site-name update, on the migration station's own database layouts.
#include <optional>
#include <sstream>

#include "migrate/record.h"
#include "platform/files.h"
#include "tests/unit/migrate/migration_fixture.h"

namespace kvx {
namespace {

// Selects both the set of field maps and the pair of connections a case runs on.
enum class Source { Inventory, Distribution, Metering, GlobalMetering };

// A source record whose bytes differ from their neighbours and are never zero, so a moved,
// dropped or zeroed byte shows.
Record Distinct(size_t length) {
  Record r(length);
  // The result lies between 1 and 255: byte 0 is 4, byte 1 is 11, and byte 36 wraps to 1 because
  // 36 * 7 + 3 is 255. As 7 and 255 share no factor, the pattern repeats only after 255 bytes.
  for (size_t i = 0; i < length; ++i) r.bytes[i] = static_cast<uint8_t>((i * 7 + 3) % 255 + 1);
  return r;
}

// The target record the rules give for `source`: "a-b" copies bytes a to b, "t<s:w" moves w
// bytes from s to t, "t:0" sets the four bytes at t to zero (a lookup that found nothing),
// "id" puts the identifier the first insert into an empty table assigns (1) at 4.
std::vector<uint8_t> Expected(const Record& source, size_t length, const std::string& rules) {
  // Starting from zeros means that a target byte no rule mentions is expected to be zero. Rules
  // apply from left to right, so in "0-211; 204:0; id" the copy comes first and the later rules
  // overwrite parts of it.
  std::vector<uint8_t> out(length, 0);
  std::istringstream in(rules);
  std::string rule;
  while (std::getline(in, rule, ';')) {
    rule.erase(0, rule.find_first_not_of(' '));
    // The patterns are tried from the most to the least specific. sscanf counts converted numbers
    // and not the text after them, so the last pattern would accept whatever begins with a number
    // and has to stay last.
    unsigned a = 0, b = 0, w = 0;
    if (rule == "id") {
      PutU32(out, 4, 1);
    } else if (std::sscanf(rule.c_str(), "%u<%u:%u", &a, &b, &w) == 3) {
      std::copy_n(source.bytes.begin() + b, w, out.begin() + a);
    } else if (std::sscanf(rule.c_str(), "%u-%u", &a, &b) == 2) {
      // The end of the range is inclusive, hence the + 1: "0-15" copies 16 bytes.
      std::copy(source.bytes.begin() + a, source.bytes.begin() + b + 1, out.begin() + a);
    } else if (std::sscanf(rule.c_str(), "%u:0", &a) == 1) {
      PutU32(out, a, 0);
    } else {
      // Records a failure without leaving the function, so a mistyped rule cannot pass unnoticed.
      ADD_FAILURE() << "bad rule " << rule;
    }
  }
  return out;
}

TEST_F(MigrationTest, FieldMappedTablesByteForByte) {
  struct Case {
    Source product;
    uint32_t source, target;
    const char* rules;
  };
  using S = Source;
  // The recurring groups of four moves reorder 14 bytes. In 323 to 420, source bytes 22 to 29 go
  // to 16 to 23 and source bytes 16 to 21 follow at 24 to 29, so the leading six bytes change
  // places with the eight behind them.
  const Case cases[] = {
      {S::Inventory, 302, 402, "0-211; 204:0; id"},
      {S::Inventory, 323, 420,
       "0-15; 16<22:4; 20<26:4; 24<16:4; 28<20:2; 30<36:4; 34<40:4; 38<30:4; 42<34:2; 44-47; id"},
      {S::Inventory, 317, 414,
       "0-31; 32<38:4; 36<42:4; 40<32:4; 44<36:2; 46<52:4; 50<56:4; 54<46:4; 58<50:2; 60-135; id"},
      {S::Inventory, 326, 423,
       "0-111; 112<118:4; 116<122:4; 120<112:4; 124<116:2; 126<132:4; 130<136:4; 134<126:4; "
       "138<130:2; id"},
      // Bytes 32 to 35 and 116 to 271 stay zero: nothing beyond 115 reaches the text at 52.
      {S::Inventory, 322, 419,
       "0-31; 36-51; 52-115; 272<122:4; 276<126:4; 280<116:4; 284<120:2; 286<136:4; 290<140:4; "
       "294<130:4; 298<134:2; 300<150:4; 304<154:4; 308<144:4; 312<148:2; 314<164:4; "
       "318<168:4; 322<158:4; 326<162:2"},
      {S::Inventory, 320, 417,
       "0-15; 20<26:4; 24<30:4; 28<20:4; 32<24:2; 34<40:4; 38<44:4; 42<34:4; 46<38:2; 48<54:4; "
       "52<58:4; 56<48:4; 60<52:2; 62-65"},
      {S::Inventory, 332, 429,
       "0-31; 32<38:4; 36<42:4; 40<32:4; 44<36:2; 46<52:4; 50<56:4; 54<46:4; 58<50:2; id"},
      {S::Inventory, 308, 405, "0-15; 20-133"},
      {S::Distribution, 400, 302, "0-380; 391<381:4"},
      {S::Distribution, 402, 304, "0-325"},
      {S::Distribution, 408, 310, "0-253"},
      {S::Metering, 409, 506, "0-41; 20:0; id"},
      // Byte 66 stays zero.
      {S::Metering, 415, 512, "0-65; 67-109; 20:0; id"},
      {S::GlobalMetering, 415, 512, "0-65; 67-109"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
    // The last arm creates a temporary vector, so the whole expression is a temporary. Binding it
    // to a const reference keeps it alive until the end of the pass, and the pointer taken into it
    // below stays valid.
    const std::vector<FieldMap>& maps = c.product == S::Inventory      ? InventoryFieldMaps()
                                        : c.product == S::Distribution ? DistributionFieldMaps()
                                        : c.product == S::Metering
                                            ? MeteringFieldMaps()
                                            : std::vector<FieldMap>{GlobalMeteringFieldMap()};
    const FieldMap* map = nullptr;
    for (const FieldMap& m : maps) {
      // Both table numbers must agree, since the choice of product alone leaves several maps to
      // pick from.
      if (m.source == c.source && m.target == c.target) map = &m;
    }
    ASSERT_NE(map, nullptr) << "no such conversion";
    const uint32_t from = c.product == S::Inventory      ? page_->inventoryConnection
                          : c.product == S::Distribution ? page_->distributionConnection
                          : c.product == S::Metering     ? page_->meteringConnection
                                                         : page_->globalMeteringConnection;
    // Metering and global metering both fill table 512. Separate target connections keep their
    // results apart, so each finds exactly one record.
    const uint32_t to =
        c.product == S::GlobalMetering ? page_->globalTargetConnection : page_->targetConnection;

    // The length is looked up for the connection as well as the table, because the same number can
    // mean another layout elsewhere: 402 is a target of one case and a source of another.
    Record source = Distinct(Length(from, c.source));
    ASSERT_TRUE(Add(from, c.source, source));
    page_->ConvertTable(*map, from, to);
    const std::vector<Record> stored = All(to, c.target);
    ASSERT_EQ(stored.size(), 1u);
    const std::vector<uint8_t> want = Expected(source, Length(to, c.target), c.rules);
    ASSERT_EQ(stored[0].bytes.size(), want.size());
    // Comparing byte by byte makes a failure name the offset that went wrong.
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(stored[0].bytes[i], want[i]) << "byte " << i;
    }
  }
}

TEST_F(MigrationTest, TypeLookupMapsItsNameAndStoresWhatIsNew) {
  // The target knows one name and one type of that name.
  Record name(238), type(238);
  // Names and types share a layout here: the id at 4, two further values at 8 and 12 and the text
  // at 16. A type also refers to its name by id at 226.
  name.U32(4, 1).Text(16, "Known Name");
  type.U32(4, 1).U32(8, 3).U32(12, 4).Text(16, "KNOWN TYPE").U32(226, 1);
  ASSERT_TRUE(Add(Target(), 201, name));
  ASSERT_TRUE(Add(Target(), 202, type));
  // The source keeps its names in 304 and its types in 305. A failed assertion in this lambda
  // leaves the lambda, not the test.
  auto sourceName = [&](uint32_t id, uint32_t v8, uint32_t v12, const char* text) {
    Record r(238);
    r.U32(4, id).U32(8, v8).U32(12, v12).Text(16, text);
    ASSERT_TRUE(Add(Inventory(), 304, r));
  };
  // This name has id 5 in the source but 1 in the target, so the match has to be made by text and
  // the reference translated.
  sourceName(5, 0, 0, "Known Name");
  sourceName(6, 1, 2, "Other Name");
  auto sourceType = [&](uint32_t id, uint32_t v8, uint32_t v12, const char* text, uint32_t ref) {
    Record r(238);
    r.U32(4, id).U32(8, v8).U32(12, v12).Text(16, text).U32(226, ref);
    ASSERT_TRUE(Add(Inventory(), 305, r));
  };
  sourceType(1, 3, 4, "KNOWN TYPE", 5);
  sourceType(2, 0, 0, "PLAIN TYPE", 0);
  sourceType(3, 9, 9, "NAMED TYPE", 6);
  // Refers to name 77, which was not added to the source.
  sourceType(4, 0, 0, "DANGLING", 77);

  struct Case {
    const char* what;
    uint32_t id;
    std::optional<uint32_t> result;
    size_t names, types;  // records in 201 and 202 afterwards
    uint32_t nameRef;     // the name reference of the target type
  };
  // The cases build on each other and must keep their order, as the counts include what earlier
  // ones stored. Type 3 first adds "Other Name" as name 2 and then itself as type 3; asking for it
  // again in the last case returns 3 and leaves both counts as they were.
  const Case cases[] = {
      {"known type of a known name", 1, 1, 1, 1, 1},
      {"no name reference: stored with 0, names untouched", 2, 2, 1, 2, 0},
      {"a new name is stored first", 3, 3, 2, 3, 2},
      {"a name that is not there maps to 0", 4, 4, 2, 4, 0},
      {"no such type: no value, nothing stored", 9, std::nullopt, 2, 4, 0},
      {"the type stored before is found", 3, 3, 2, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An unknown type gives an empty optional, which is distinct from a stored type whose name
    // reference is 0.
    EXPECT_EQ(page_->MapTypeId(Inventory(), 305, 304, c.id), c.result);
    EXPECT_EQ(All(Target(), 201).size(), c.names);
    const std::vector<Record> types = All(Target(), 202);
    ASSERT_EQ(types.size(), c.types);
    if (c.result) {
      // Ids are handed out consecutively from 1, so the record with id n is at index n - 1.
      EXPECT_EQ(types[*c.result - 1].U32(226), c.nameRef);
    }
  }
}

TEST_F(MigrationTest, CategoryScanFindsOrAddsTheLevelOneCategory) {
  struct Existing {
    uint32_t level, number;
    const char* name;
  };
  // The second call must find the category that the first one added, even if storing shortened the
  // 60 characters.
  const std::string longName(60, 'x');
  struct Case {
    const char* what;
    std::vector<Existing> existing;
    std::string listed;  // the name of category 11 in the source's list
    uint32_t category;   // the program's category id
    int calls;
    uint32_t number;
    size_t added;
  };
  // In the first case the highest level-1 number is 256, so the new category gets 257. The last
  // one inserted at that level is 2, so going by insertion order would give 3, and counting the
  // level-2 entry would give 901.
  const Case cases[] = {
      {"one more than the last in number order",
       {{1, 1, "Office"}, {1, 256, "Games"}, {1, 2, "Utilities"}, {2, 900, "Deep"}},
       "Graphics",
       11,
       1,
       257,
       1},
      {"no level-1 category yet", {{2, 5, "Deep"}}, "Graphics", 11, 1, 1, 1},
      {"a name found without regard to case",
       {{1, 1, "Office"}, {1, 7, "Graphics"}},
       "GRAPHICS",
       11,
       1,
       7,
       0},
      {"an id not in the list is the number itself", {{1, 1, "Office"}}, "Graphics", 42, 1, 42, 0},
      {"the second program finds the category the first one added",
       {{1, 3, "Office"}},
       "Graphics",
       11,
       2,
       4,
       1},
      {"a long name is compared as it was stored", {{1, 3, "Office"}}, longName, 11, 2, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Numbers and counts depend on what the table holds, so each case starts with its own rows
    // alone.
    Empty(Target(), 413);
    for (const Existing& e : c.existing) {
      Record r(140);
      // Level at 8, number at 16 and name at 24.
      r.U32(8, e.level).U32(16, e.number).Text(24, e.name);
      ASSERT_TRUE(Add(Target(), 413, r));
    }
    // The program carries a category id from the source. This list turns it into a name, and the
    // name is what is looked up in the target.
    page_->categoryList = {{10, "Office"}, {11, c.listed}};
    Record program(280);
    program.U32(200, c.category);
    // Repeated calls must agree: the first may add the category, the later ones have to find it.
    for (int i = 0; i < c.calls; ++i) EXPECT_EQ(page_->MapCategoryNumber(program.bytes), c.number);
    EXPECT_EQ(All(Target(), 413).size(), c.existing.size() + c.added);
  }
}

TEST_F(MigrationTest, ManufacturerListedOrNot) {
  Record quillon(496), brightwater(496);
  // The 9 at 492 and the old address are there to be replaced, so that a rewrite which skipped
  // them would show.
  quillon.U32(4, 7).Text(16, "Quillon Systems").Text(80, "Old address").U32(492, 9);
  brightwater.U32(4, 8).Text(16, "Brightwater Software");
  ASSERT_TRUE(Add(Target(), 410, quillon));
  ASSERT_TRUE(Add(Target(), 410, brightwater));
  Record listed(564);
  listed.U32(4, 1).U32(8, 3).U32(12, 4).Text(16, "Quillon Systems").Text(144, "12 Harbour Road");
  // The text fills the source record from 506 to its end at 564. The target field runs from 442 to
  // 492, which leaves room for 49 characters and a zero.
  listed.Text(506, std::string(58, 'z')).U32(502, 42);
  ASSERT_TRUE(Add(Inventory(), 341, listed));
  Record other(564);
  other.U32(4, 2).Text(16, "Fennick Labs").Text(244, "helpdesk");
  ASSERT_TRUE(Add(Inventory(), 341, other));
  // The capitals show that the list is searched without regard to case. Entry 99 has no record in
  // table 341, which makes its lookup fail.
  page_->manufacturerList = {{1, "QUILLON SYSTEMS"}, {2, "Fennick Labs"}, {99, "Ghost Maker"}};

  struct Case {
    const char* what;
    const char* name;
    bool ok;
    uint32_t id;
    size_t records;  // in 410 afterwards
  };
  // The order matters here too. Ids 7 and 8 are taken at the start, so the two added manufacturers
  // get 9 and 10, and the failing case leaves the count at 4.
  const Case cases[] = {
      {"listed and stored: rewritten, keeping its id", "Quillon Systems", true, 7, 2},
      {"listed, not stored: added", "Fennick Labs", true, 9, 3},
      {"not listed, stored", "Brightwater Software", true, 8, 3},
      {"not listed, not stored: added with its name", "Marrow and Pike", true, 10, 4},
      {"listed, but not in the source table", "Ghost Maker", false, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record program(280);
    program.Text(136, c.name);
    uint32_t id = 0;
    EXPECT_EQ(page_->MapManufacturerId(program.bytes, id), c.ok);
    // The identifier is compared just on success; on failure the return value is what counts.
    if (c.ok) {
      EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(All(Target(), 410).size(), c.records);
  }
  // The two original records come first and the added ones follow, so index 2 is "Fennick Labs"
  // and index 3 "Marrow and Pike".
  const std::vector<Record> stored = All(Target(), 410);
  const Record& rewritten = stored[0];
  // The target's own id survives although the source record has id 1, so references to 7 stay
  // correct.
  EXPECT_EQ(rewritten.U32(4), 7u);
  EXPECT_EQ(rewritten.U32(8), 3u);
  EXPECT_EQ(rewritten.U32(12), 4u);
  // The fields checked from here on sit 64 bytes lower than in the source: 144 becomes 80, 502
  // becomes 438, 506 becomes 442 and 244 becomes 180.
  EXPECT_EQ(TextAt(rewritten.bytes, 80, 100), "12 Harbour Road");
  EXPECT_EQ(rewritten.U32(438), 42u);
  EXPECT_EQ(rewritten.U32(492), 0u);
  EXPECT_EQ(TextAt(rewritten.bytes, 442, 50), std::string(49, 'z')) << "cut with its zero";
  EXPECT_EQ(TextAt(stored[2].bytes, 180, 64), "helpdesk");
  EXPECT_EQ(TextAt(stored[3].bytes, 16, 64), "Marrow and Pike");
}

// Each record the program merge reads in its loops counts towards the repaint every 101
// steps, the source's category and manufacturer lists and a program's files among them.
TEST_F(MigrationTest, ProgramMergeLoopsKeepTheSheetPainted) {
  struct Case {
    const char* what;
    uint32_t table;
    size_t length;
    size_t at;  // where each record's program id goes, 0 for none
  };
  const Case cases[] = {
      {"the category list", 342, 192, 0},
      {"the manufacturer list", 341, 564, 0},
      {"the files of one program", 339, 64, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Empty(Inventory(), c.table);
    // 101 records are just enough for one repaint; 100 counted steps would not trigger it.
    for (uint32_t i = 1; i <= 101; ++i) {
      Record r(c.length);
      r.U32(4, i).U32(16, i);
      // Ties each file to program 1, the program whose files are copied below.
      if (c.at) r.U32(c.at, 1);
      ASSERT_TRUE(Add(Inventory(), c.table, r));
    }
    // The step counter lives in the page and carries over between calls, so a remainder from the
    // previous case would bring the repaint forward.
    page_->repaintCount = 0;
    view_->repaints = 0;
    if (c.at) {
      Record program(280);
      program.U32(4, 1);
      // Called directly, so that the count comes from this program's files and not from the lists
      // the whole merge reads.
      page_->CopyProgramFiles(program.bytes, 1);
    } else {
      page_->ProgramMerge();
    }
    EXPECT_EQ(view_->repaints, 1);
    // The next case may run the whole merge again, where rows left in this table would add to its
    // count.
    Empty(Inventory(), c.table);
  }
}

TEST_F(MigrationTest, SiteNameUpdateInTheRequesterFile) {
  const std::string file = "\\\\CORV1\\SYS\\PUBLIC\\QUERN.GUV";
  const std::string before = "PLSERVER=CORV1\r\nPLSITE=CORVESSA HQ\r\nPLPORT=2001\r\n";
  struct Case {
    const char* what;
    std::string text;
    // An absent record and an empty name are different cases: nullopt adds no row, while "" adds a
    // row with an empty text. Neither may change the file.
    std::optional<std::string> now, next;  // the site records of the target and the source
    std::string after;
  };
  // The update looks for the target's current name and puts the source's name in its place.
  // "CORVESSA H" does occur in the file, but a Q follows it, so it is not a whole word and stays.
  const Case cases[] = {
      {"replaced", before, "CORVESSA HQ", "BRANCH OFFICE",
       "PLSERVER=CORV1\r\nPLSITE=BRANCH OFFICE\r\nPLPORT=2001\r\n"},
      {"every occurrence", "PLSITE=CORVESSA HQ\r\nPLSITE=CORVESSA HQ", "CORVESSA HQ", "B",
       "PLSITE=B\r\nPLSITE=B"},
      {"whole words only", before, "CORVESSA H", "BRANCH OFFICE", before},
      {"case must match", before, "corvessa hq", "BRANCH OFFICE", before},
      {"no site record in the source", before, "CORVESSA HQ", std::nullopt, before},
      {"no site record in the target", before, std::nullopt, "BRANCH OFFICE", before},
      {"an empty site name in the target", before, "", "BRANCH OFFICE", before},
  };
  platform::Files& files = loaded_->files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous pass left the file read-only and hidden; the attributes are reset so that it
    // can be opened for writing again.
    files.SetFileAttributes(file, platform::FILE_ATTRIBUTE_NORMAL);
    {
      std::unique_ptr<platform::Stream> out = files.Open(file, "wb");
      ASSERT_TRUE(out);
      out->Write(c.text.data(), 1, c.text.size());
      // Closing completes the write before the update reads the file.
      ASSERT_EQ(out->Close(), 0);
    }
    Empty(Target(), 200);
    Empty(Inventory(), 303);
    auto site = [&](uint32_t connection, uint32_t table, const std::optional<std::string>& name) {
      if (!name) return;
      Record r(274);
      // The site name is at 20 in both tables, so one helper serves the target and the source.
      r.U32(16, 44).Text(20, *name);
      ASSERT_TRUE(Add(connection, table, r));
    };
    site(Target(), 200, c.now);
    site(Inventory(), 303, c.next);
    page_->SiteNameUpdate();
    // Reads the same file through its host path, independently of the file layer that the update
    // used.
    EXPECT_EQ(station_.Read("servers/CORV1/SYS/PUBLIC/QUERN.GUV"), c.after);
    // The attributes must be set in the unchanged cases as well. A failed query counts as 0 and so
    // fails the comparison.
    EXPECT_EQ(files.GetFileAttributes(file).value_or(0) &
                  (platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN),
              platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN);
  }
}

}  // namespace
}  // namespace kvx
