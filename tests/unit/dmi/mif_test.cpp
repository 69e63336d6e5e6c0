// The MIF reader: what a database holds after reading, and the one error of a text that does
// not parse.
#include "platform/station/mif.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::MifDatabase;

const char* kMif = R"(// a component as a maker's MIF gives it
language = "English"
START COMPONENT
  Name = "Desktop"
  Start Path  Name = "Code"  Win32 = "C:\\DMI\\CI.DLL"  Win16 = Direct-Interface  End Path
  Start Enum
    Name = "Use"  Type = Integer
    0x03 = "System memory"
    4 = "Video memory"
  End Enum
  Start Group
    Name = "ComponentID"  Class = "DMTF|ComponentID|001"  ID = 1
    Start Attribute
      Name = "Manufacturer"  ID = 1  Access = Read-Only  Storage = Common
      Value = "Tarrant \"TS\" Systems"   // before its type
      Type = DisplayString(10)
    End Attribute
    Start Attribute  Name = "Verify"  ID = 6  Type = Integer  Value = *"Code"  End Attribute
    Start Attribute  Name = "Big"  ID = 7  Type = Counter64  Value = 0xFFFFFFFFFFFFFFFF  End Attribute
  End Group
  Start Group                              // a template: its tables make the groups
    Name = "Memory"  Class = "DMTF|Physical Memory|001"  Key = 1
    Start Attribute  Name = "Index"  ID = 1  Type = Integer  End Attribute
    Start Attribute  Name = "Use"  ID = 5  Type = "use"  Value = "System memory"  End Attribute
    Start Attribute  Name = "Size"  ID = 6  Type = Integer  Value = unknown  End Attribute
  End Group
  Start Table
    Name = "Memory"  Class = "DMTF|Physical Memory|001"  ID = 8
    {1, , 64}
    {2, "Video memory"}
  End Table
End Component
Start Component  Name = "Second"  End Component
)";

TEST(Mif, ReadsAComponentAsAMakerGivesIt) {
  MifDatabase db;
  std::string error;
  ASSERT_TRUE(platform::ParseMif(kMif, "dmi.mif", db, error)) << error;
  // ASSERT rather than EXPECT, because the next line indexes into the vector and would read past
  // its end if the parse had given nothing.
  ASSERT_EQ(2u, db.components.size());
  const auto& c = db.components[0];
  EXPECT_EQ("Desktop", c.name);
  // Three blocks could have made a group: ComponentID, the Memory template and the Memory table.
  // The template has no ID and only lends its attributes to the table's group, which leaves two.
  ASSERT_EQ(2u, c.groups.size());  // the template is not a group of its own

  const auto& id = c.groups[0];
  ASSERT_EQ(3u, id.attributes.size());
  EXPECT_EQ(platform::kMifDisplayString, id.attributes[0].type);
  // Tarrant is 7 characters, the space the 8th, the quote the 9th and T the 10th. The escaped
  // quote counts as one character, and the cut has to wait for the type, which the text gives
  // after the value.
  EXPECT_EQ("Tarrant \"T", id.attributes[0].value.text);  // cut to its 10 characters
  EXPECT_FALSE(id.attributes[1].value.present);           // instrumented: not in the database
  EXPECT_EQ(platform::kMifCounter64, id.attributes[2].type);
  // The number is held signed, so a 64-bit counter with all its bits set compares as -1. Code that
  // shows counters has to take the value back to unsigned.
  EXPECT_EQ(-1, id.attributes[2].value.number);
  // A group with an ID and no table still has one row, made of its attributes' own values.
  ASSERT_EQ(1u, id.rows.size());

  const auto& memory = c.groups[1];
  // The ID is the table's, since the template gives none; the key list below comes from the
  // template's Key = 1.
  EXPECT_EQ(8u, memory.id);
  EXPECT_EQ((std::vector<uint32_t>{1}), memory.keys);
  ASSERT_EQ(2u, memory.rows.size());
  // Both entries of the component's enumeration are found on the attribute itself, though its type
  // names it in another case.
  EXPECT_EQ(2u, memory.attributes[1].enumeration.size());
  // The first row is {1, , 64}: the empty place takes the template's "System memory", which the
  // enumeration gives as 0x03, hence 3. In the second row the text "Video memory" becomes 4.
  EXPECT_EQ(3, memory.rows[0][1].number);  // the template's value
  EXPECT_EQ(64, memory.rows[0][2].number);
  EXPECT_EQ(4, memory.rows[1][1].number);
  // The row {2, "Video memory"} stops after two values, so the third comes from the template. That
  // value is unknown, which is held as not present rather than as 0.
  EXPECT_FALSE(memory.rows[1][2].present);
}

// A table fills the group of its class and ID, or makes its group from the class's template;
// a text value of an enumerated attribute is its first entry of that text, in any case.
TEST(Mif, TablesFindTheirGroupAndTheirEnumerationsTexts) {
  // Both groups have the same class, but the first has no ID and so serves as the template. The
  // table for ID 5 spells the class in lower case and comes before the table for ID 2, so the test
  // also covers matching in any case and the order of the resulting groups.
  const char* text = R"(Start Component
  Start Group Class = "DMTF|A|001"  Name = "Template"
    Start Attribute ID = 1 Type = Integer Value = 7 End Attribute
    Start Attribute ID = 2 Type = Start Enum 1 = "One" 2 = "Two" 3 = "one" End Enum
      Value = 2 End Attribute
  End Group
  Start Group Class = "DMTF|A|001" ID = 2  Name = "Given"
    Start Attribute ID = 1 Type = Integer Value = 8 End Attribute
  End Group
  Start Table Class = "dmtf|a|001" ID = 5  {1, "ONE"} {2, TWO} {3} End Table
  Start Table Class = "DMTF|A|001" ID = 2  {4} End Table
End Component)";
  MifDatabase db;
  std::string error;
  ASSERT_TRUE(platform::ParseMif(text, "m.mif", db, error)) << error;
  ASSERT_EQ(1u, db.components.size());
  const auto& groups = db.components[0].groups;
  // The group given with an ID stands first and the one made from the template after it, although
  // the template's table is read first.
  ASSERT_EQ(2u, groups.size());
  EXPECT_EQ(2u, groups[0].id);  // filled by its table
  // The given group keeps its own single attribute. It does not take over the second one of the
  // template that shares its class.
  ASSERT_EQ(1u, groups[0].attributes.size());
  // The table's row {4} replaces the group's own value 8 instead of being added to it, so there is
  // one row and not two.
  ASSERT_EQ(1u, groups[0].rows.size());
  EXPECT_EQ(4, groups[0].rows[0][0].number);
  EXPECT_EQ(5u, groups[1].id);  // made from the template
  EXPECT_EQ("Template", groups[1].name);
  ASSERT_EQ(2u, groups[1].attributes.size());
  ASSERT_EQ(3u, groups[1].rows.size());
  // "ONE" equals both "One" = 1 and "one" = 3 when case is ignored, and the earlier entry decides.
  EXPECT_EQ(1, groups[1].rows[0][1].number);
  // TWO stands in the row without quotes and is still looked up as a text of the enumeration.
  EXPECT_EQ(2, groups[1].rows[1][1].number);
  EXPECT_EQ(2, groups[1].rows[2][1].number);  // the default
}

// A named enumeration or a template repeated by reference is counted each time: a short
// text that would take more memory than a database may is refused, not read.
TEST(Mif, ADatabaseThatWouldFillTheMemoryIsRefused) {
  // The sizes are chosen so that the product is large and the text small. 1000 entries of over 100
  // characters, referred to by 600 attributes, make 600,000 entries, or more than 60 million
  // characters before any overhead, while the text itself stays near 146,000 bytes.
  std::string text = "Start Component\n Start Enum Name = \"Big\" Type = Integer\n";
  for (int i = 0; i < 1000; ++i) {
    text += "  " + std::to_string(i) + " = \"" + std::string(100, 'x') + std::to_string(i) + "\"\n";
  }
  text += " End Enum\n Start Group Class = \"A\" ID = 1\n";
  for (int i = 1; i <= 600; ++i) {
    text += "  Start Attribute ID = " + std::to_string(i) + " Type = \"big\" End Attribute\n";
  }
  text += " End Group\nEnd Component\n";
  // Shows that the refusal below comes from what the text expands to and not from the length of
  // the text.
  ASSERT_LT(text.size(), size_t{200000});
  MifDatabase db;
  std::string error;
  EXPECT_FALSE(platform::ParseMif(text, "m.mif", db, error));
  // The message is checked in two pieces, which leaves open the line at which the limit is
  // reached.
  EXPECT_NE(error.find("m.mif:"), std::string::npos) << error;
  EXPECT_NE(error.find(": the database would take more than 64 MB of memory"), std::string::npos)
      << error;
}

TEST(Mif, Utf16TextReadsAsItsCharacters) {
  // The two bytes are the little-endian byte order mark, so in what follows the low byte of a
  // character comes first.
  std::string utf16 = "\xFF\xFE";
  // The pair is appended as a list because a plain C string would end at the zero byte. A Latin-1
  // character such as E9 becomes E9 00.
  for (char ch : std::string("Start Component Name = \"Caf\xE9")) utf16 += {ch, '\0'};
  // Low byte 3A and high byte 26 make U+263A.
  utf16 += {'\x3A', '\x26'};  // a character beyond 8 bits
  for (char ch : std::string("\" End Component\n")) utf16 += {ch, '\0'};
  MifDatabase db;
  std::string error;
  ASSERT_TRUE(platform::ParseMif(utf16, "u.mif", db, error)) << error;
  ASSERT_EQ(1u, db.components.size());
  // A character up to FF keeps its value as one byte, while U+263A has no such byte and becomes a
  // question mark.
  EXPECT_EQ("Caf\xE9?", db.components[0].name);
}

TEST(Mif, ErrorsNameFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"Start Component\n Name = \"open\n", "m.mif:2: string not closed on its line"},
      {"Start Component\n Start Group Class = \"A|B|\" ID = 2\n End Component\n",
       "m.mif:3: expected End Group, found 'Component'"},
      {"Start Component\n", "m.mif:1: Start Component without End Component"},
      {"Start Component\n Colour = \"red\"\nEnd Component", "m.mif:2: unexpected 'Colour' in a component"},
      {"Start Component\n Start Group ID = 2\n End Group\nEnd Component", "m.mif:2: a group needs a Class"},
      {"Start Component\n Start Group Class = \"A\" ID = 2\n  Start Attribute ID = 1 Type = Integer\n"
       "   Value = 5000000000 End Attribute End Group End Component",
       "m.mif:4: attribute 1: value out of range"},
      {"Start Component Start Group Class = \"A\" ID = 2\n Start Attribute ID = 1\n"
       " Type = Start Enum 1 = \"One\" End Enum Value = \"Two\" End Attribute End Group End Component",
       "m.mif:3: attribute 1: \"Two\" is not a value of its enumeration"},
      {"Start Component\n Start Group Class = \"A\" ID = 2 End Group\n Start Group Class = \"B\" ID = 2\n"
       " End Group End Component",
       "m.mif:3: group ID 2 given twice"},
      {"Start Component\n Start Table Class = \"A\" ID = 3 {1} End Table End Component",
       "m.mif:2: no group of class \"A\" for this table"},
      {"Start Component Start Group Class = \"A\" Start Attribute ID = 1 Type = Integer End Attribute\n"
       " End Group Start Table Class = \"A\" ID = 3\n {1, 2} End Table End Component",
       "m.mif:3: a row of 2 values for 1 attributes"},
      {"Start Component Start Group Class = \"A\" ID = 1\n Start Attribute ID = 1 Type = Float End Attribute",
       "m.mif:2: unknown type 'Float'"},
      {"Start Component Start Group Class = \"A\" ID = 12ab", "m.mif:1: malformed number"},
      {"Start Component Start Group Class = \"A\" ID = 1\n Start Attribute Type = Integer End Attribute",
       "m.mif:2: an attribute needs an ID"},
      {"Start Component Start Group Class = \"A\" ID = 1\n Start Attribute ID = 1 Type = Integer\n"
       " End Attribute Start Attribute ID = 1\n Type = Integer End Attribute End Group End Component",
       "m.mif:3: attribute ID 1 given twice"},
      {"Start Component Start Group Class = \"A\" ID = 1 End Group\n Start Table Class = \"a\" ID = 1\n"
       " End Table Start Table Class = \"A\" ID = 1 End Table End Component",
       "m.mif:3: a second table for group ID 1"},
      {"Start Component Start Group Class = \"A\" ID = 1 End Group Start Group Class = \"A\" End Group\n"
       " Start Table Class = \"A\" End Table End Component",
       "m.mif:2: a table needs an ID"},
  };
  // Database and error are new for each text, so a message left by one case cannot satisfy the
  // next.
  for (const auto& c : kCases) {
    MifDatabase db;
    std::string error;
    EXPECT_FALSE(platform::ParseMif(c.text, "m.mif", db, error)) << c.text;
    // The whole message is compared, with file name and line number, so a change of wording in the
    // reader has to be made here too.
    EXPECT_EQ(c.error, error) << c.text;
  }
}

}  // namespace
