/*
 * Checks the REGEDIT4 reader and writer on texts held in memory, then the registry service of a
 * loaded station. The text tests run ParseRegedit4 into a RegistryModel, look at the nodes, and
 * feed what WriteRegedit4 returns back to the reader, so a loss on either side shows up as a
 * difference. The RegistryService tests start from a small registry.reg in a temporary directory
 * and go through Hive, RegKey and the Win32 error codes. A change counts as saved once a second
 * station loaded from the same directory sees it.
 */
#include <gtest/gtest.h>

#include "platform/station/regedit4.h"
#include "platform/station/sim_core.h"
#include "station_fixture.h"

using namespace platform;
using platform_test::TempStation;

namespace {

// For texts that must be valid. EXPECT is used because the ASSERT macros need a function that
// returns void; after a failure the caller still gets the model, and the reader's message is in
// the test output.
RegistryModel Parse(const std::string& text) {
  RegistryModel model;
  std::string error;
  EXPECT_TRUE(ParseRegedit4(text, "registry.reg", model, error)) << error;
  return model;
}

// Two layers of escapes apply: the C++ literal and REGEDIT4's own. In the file the Text line reads
// "a \"quoted\" C:\\path\\", and the reader must turn that into a "quoted" C:\path\. Gone and
// Doomed are first made and then deleted by a later line, so the order of lines matters. The last
// three lines end in CR LF while the others end in LF, which puts both line ends into one file.
const char kEveryForm[] =
    "REGEDIT4\n"
    "\n"
    "; a comment line\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Test]\n"
    "@=\"default\"\n"
    "\"Text\"=\"a \\\"quoted\\\" C:\\\\path\\\\\"\n"
    "\"Number\"=dword:0000abcd\n"
    "\"Bytes\"=hex:01,02,\\\n"
    "    03,ff\n"
    "\"Expand\"=hex(2):25,54,45,4d,50,25,00\n"
    "\"Multi\"=hex(7):61,00,62,00,00\n"
    "\"Empty\"=hex:\n"
    "\"Gone\"=\"x\"\n"
    "\"Gone\"=-\n"
    "   \"Indented\"=\"yes\"\n"
    "\n"
    "[HKEY_DYN_DATA\\Config Manager\\Enum\\C1]\n"
    "\"HardwareKey\"=\"BIOS\\\\*PNP0501\\\\0A\"\n"
    "[HKEY_CLASSES_ROOT\\Doomed\\Child]\n"
    "[-HKEY_CLASSES_ROOT\\Doomed]\n"
    "[HKEY_CURRENT_USER\\Z]\r\n"
    "[HKEY_CURRENT_USER\\A]\r\n"
    "\"crlf\"=dword:1\r\n";

TEST(Regedit4, ReadsEveryFormAndWritesItBackTheSame) {
  RegistryModel model = Parse(kEveryForm);
  // The spellings differ on purpose from those in the text: key lookup must ignore case.
  const RegKeyNode* test =
      model.root.FindSubkey("hkey_local_machine")->FindSubkey("SOFTWARE")->FindSubkey("test");
  ASSERT_TRUE(test);
  std::vector<std::string> names;
  for (const auto& v : test->values()) names.push_back(v.name);
  // The "@" line is the value with the empty name. The order is that of the file, and Gone leaves
  // no gap behind.
  EXPECT_EQ(names, (std::vector<std::string>{"", "Text", "Number", "Bytes", "Expand", "Multi",
                                             "Empty", "Indented"}));
  auto bytes = [](std::string s) { return Bytes(s.begin(), s.end()); };
  // The stored string includes its terminating NUL: 19 characters and the NUL make 20 bytes. The
  // length is passed explicitly because a std::string built from the bare literal would stop
  // before the NUL.
  EXPECT_EQ(test->FindValue("text")->data, bytes(std::string("a \"quoted\" C:\\path\\\0", 20)));
  EXPECT_EQ(test->FindValue("Number")->type, 4u);
  // A dword is kept as four bytes, lowest first: 0000abcd becomes cd ab 00 00.
  EXPECT_EQ(test->FindValue("Number")->data, (Bytes{0xcd, 0xab, 0, 0}));
  // The backslash at the end of the hex line joins the next line to it, and that line's
  // indentation is skipped.
  EXPECT_EQ(test->FindValue("Bytes")->data, (Bytes{1, 2, 3, 0xff}));
  EXPECT_EQ(test->FindValue("Expand")->type, 2u);
  EXPECT_EQ(test->FindValue("Multi")->type, 7u);
  // Hex data is stored byte for byte whatever its type, so the two closing NULs have to survive.
  EXPECT_EQ(test->FindValue("Multi")->data, (Bytes{'a', 0, 'b', 0, 0}));
  EXPECT_TRUE(test->FindValue("Empty")->data.empty());
  EXPECT_FALSE(test->FindValue("Gone"));
  EXPECT_FALSE(model.root.FindSubkey("HKEY_CLASSES_ROOT")->FindSubkey("Doomed"));
  const RegKeyNode* user = model.root.FindSubkey("HKEY_CURRENT_USER");
  ASSERT_EQ(user->subkeys().size(), 2u);
  EXPECT_EQ(user->subkeys()[0]->name(), "Z");  // file order, not sorted

  std::string written = WriteRegedit4(model);
  RegistryModel again = Parse(written);
  // The second text is compared with the first written one, not with kEveryForm, whose deletion
  // lines leave nothing in the model to write back.
  EXPECT_EQ(WriteRegedit4(again), written);
  const RegKeyNode* test2 =
      again.root.FindSubkey("HKEY_LOCAL_MACHINE")->FindSubkey("Software")->FindSubkey("Test");
  ASSERT_TRUE(test2);
  // The sizes must agree before the loop, which uses the same index on both lists.
  ASSERT_EQ(test2->values().size(), test->values().size());
  for (size_t i = 0; i < test->values().size(); ++i) {
    EXPECT_EQ(test2->values()[i].name, test->values()[i].name);
    EXPECT_EQ(test2->values()[i].type, test->values()[i].type);
    EXPECT_EQ(test2->values()[i].data, test->values()[i].data);
  }
}

TEST(Regedit4, LongBinaryValuesWrapAndReadBack) {
  RegistryModel model;
  Bytes data(300);
  // The cast wraps at 256, so bytes 256 to 299 hold 0 to 43 again and each possible byte value
  // occurs at least once.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  model.root.AddSubkey("HKEY_DYN_DATA").AddSubkey("K").SetValue("Allocation", 3, data);
  // A string that cannot be written as text (an inner NUL, a line feed) goes as hex(1).
  model.root.FindSubkey("HKEY_DYN_DATA")
      ->FindSubkey("K")
      ->SetValue("Odd", 1, Bytes{'a', '\n', 0, 'b', 0});
  std::string text = WriteRegedit4(model);
  // Each pass measures one line without its line feed: 80 characters are allowed, 81 are not. The
  // walk relies on the written text ending in a line feed.
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    EXPECT_LE(end - start, 80u);
  }
  RegistryModel again = Parse(text);
  const RegKeyNode* k = again.root.FindSubkey("HKEY_DYN_DATA")->FindSubkey("K");
  EXPECT_EQ(k->FindValue("Allocation")->data, data);
  EXPECT_EQ(k->FindValue("Odd")->data, (Bytes{'a', '\n', 0, 'b', 0}));
  // The hex form is a matter of notation: the value must come back as type 1, a string, and not as
  // binary data.
  EXPECT_EQ(k->FindValue("Odd")->type, 1u);
}

// Each row holds a text and the start of the message it must produce. The rows for values put a
// good key line before the bad one, so they also show that nothing read before the error reaches
// the caller's model.
TEST(Regedit4, MalformedLinesAreReportedWithTheirLineAndChangeNothing) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "registry.reg:1: expected REGEDIT4"},
      {"Windows Registry Editor Version 5.00\n", "registry.reg:1: expected REGEDIT4"},
      {"REGEDIT4\n\"a\"=\"b\"\n", "registry.reg:2: value outside a key"},
      {"REGEDIT4\n[HKEY_NOWHERE\\A]\n", "registry.reg:2: unknown hive"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", "registry.reg:2: key line without closing ']'"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", "registry.reg:2: empty key name"},
      {"REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n", "registry.reg:2: a hive cannot be deleted"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"open\n",
       "registry.reg:3: string without closing quote"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:123456789\n", "registry.reg:3: dword needs"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:g0\n", "registry.reg:3: bad hex digit"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:012\n", "registry.reg:3: expected ','"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,,02\n", "registry.reg:3: empty byte"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex(zz):01\n", "registry.reg:3: bad hex(type)"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,\\\n",
       "registry.reg:3: continuation at the end"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"x\" y\n",
       "registry.reg:3: text after the string"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nname=\"x\"\n", "registry.reg:3: expected"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=str:x\n", "registry.reg:3: unknown value data"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\rb\"=\"x\"\n",
       "registry.reg:3: carriage return in a value name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RegistryModel model;
    // One hive with one key is there beforehand. Had the reader applied [HKEY_LOCAL_MACHINE\A]
    // before failing on the line after it, the hive would end up with two subkeys, Kept and A.
    model.root.AddSubkey("HKEY_LOCAL_MACHINE").AddSubkey("Kept");
    std::string error;
    EXPECT_FALSE(ParseRegedit4(c.text, "registry.reg", model, error));
    // rfind with position 0 tests for a prefix, which lets the table leave off the tail of a
    // longer message.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(model.root.subkeys().size(), 1u);
    EXPECT_EQ(model.root.subkeys()[0]->subkeys().size(), 1u);
  }
}

// A key line of `depth` levels below HKEY_LOCAL_MACHINE, each a one-letter key.
std::string DeepKey(size_t depth) {
  // A depth of 2 gives [HKEY_LOCAL_MACHINE\k\k]; the hive itself is not counted as a level.
  std::string line = "[HKEY_LOCAL_MACHINE";
  for (size_t i = 0; i < depth; ++i) line += "\\k";
  return line + "]\n";
}

TEST(Regedit4, DeepKeysAreRefusedWithTheirLineAndSavedInLinearSize) {
  // 513 is the first depth past the limit of 512. 100000 is far beyond it and must end in the same
  // message, not in an exhausted stack.
  for (size_t depth : {size_t{513}, size_t{100000}}) {
    RegistryModel model;
    std::string error;
    EXPECT_FALSE(ParseRegedit4("REGEDIT4\n\n" + DeepKey(depth), "registry.reg", model, error));
    EXPECT_EQ(error, "registry.reg:3: key nested deeper than 512 levels");
  }
  // As deep as a registry goes: read, and written back as the one line that made it.
  const std::string text = "REGEDIT4\n\n" + DeepKey(512) + "\"v\"=\"x\"\n";
  RegistryModel model = Parse(text);
  const std::string written = WriteRegedit4(model);
  // The 511 keys above the deepest one have no values and other subkeys, so they get no line of
  // their own. The one difference from the input is the blank line that the writer puts after a
  // key.
  EXPECT_EQ(written, text + "\n");
  EXPECT_EQ(WriteRegedit4(Parse(written)), written);

  TempStation s;
  s.Ini();
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  // The path starts with one key and the loop adds 511, so it has exactly 512 levels. The service
  // must accept it and refuse one level more, or it could save a file that the reader then
  // rejects.
  std::string path = "k";
  for (int i = 1; i < 512; ++i) path += "\\k";
  RegKey key;
  EXPECT_EQ(station->registry().CreateKey(Hive::LocalMachine, path, key), ERROR_SUCCESS);
  EXPECT_EQ(station->registry().CreateKey(Hive::LocalMachine, path + "\\k", key),
            ERROR_INVALID_PARAMETER);
  // The path is 1023 characters long, so the file must stay below 2046. One line per level would
  // add up to 1 + 3 + ... + 1023 = 262144 characters for the paths alone.
  EXPECT_LT(s.Read("registry.reg").size(), 2 * path.size());
}

// GoogleTest builds a new fixture object for each test, so changes made by one test do not reach
// the next. B stands before A in the file so that stored order and sorted order differ.
class RegistryService : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Ini();
    s.Write("registry.reg",
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"Name\"=\"twelve chars\"\n"
            "\"Count\"=dword:00000003\n[HKEY_LOCAL_MACHINE\\Software\\Vendor\\B]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\A]\n\"x\"=hex:01\n");
    station = s.Load();
    ASSERT_TRUE(station) << s.last_error;
  }
  // Declared before station, and members are destroyed in reverse order: the station goes first,
  // while its directory still exists.
  TempStation s;
  std::unique_ptr<Station> station;
};

TEST_F(RegistryService, QueriesHonourTheBufferLimit) {
  Registry& reg = station->registry();
  RegKey key;
  ASSERT_EQ(reg.OpenKey(Hive::LocalMachine, "SOFTWARE\\vendor", key), ERROR_SUCCESS);
  RegData data;
  uint32_t needed = 0;
  // "twelve chars" has 12 characters and its NUL makes 13 bytes. A limit of 12 must therefore
  // fail, report 13 through needed and leave data empty, with no cut string in it.
  EXPECT_EQ(reg.QueryValue(key, "name", 12, data, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, 13u);
  EXPECT_TRUE(data.data.empty());
  EXPECT_EQ(reg.QueryValue(key, "name", 13, data), ERROR_SUCCESS);
  EXPECT_EQ(data.type, REG_SZ);
  EXPECT_EQ(QueryString(reg, key, "Name", 13), "twelve chars");
  // The string helper counts the NUL too. It folds both a short limit and a wrong type into
  // nullopt, so a caller cannot tell them apart.
  EXPECT_EQ(QueryString(reg, key, "Name", 12), std::nullopt);
  EXPECT_EQ(QueryString(reg, key, "Count", 64), std::nullopt);  // not a string
  EXPECT_EQ(QueryDword(reg, key, "count"), 3u);
  EXPECT_EQ(reg.QueryValue(key, "missing", 64, data), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.OpenKey(Hive::LocalMachine, "Software\\Nope", key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.OpenKey(Hive::DynData, "", key), ERROR_SUCCESS);  // an empty hive is there
}

TEST_F(RegistryService, EnumeratesInStoredOrderWithNameLimits) {
  Registry& reg = station->registry();
  RegKey key;
  ASSERT_EQ(reg.OpenKey(Hive::LocalMachine, "Software\\Vendor", key), ERROR_SUCCESS);
  std::string name;
  EXPECT_EQ(reg.EnumKey(key, 0, 64, name), ERROR_SUCCESS);
  EXPECT_EQ(name, "B");
  EXPECT_EQ(reg.EnumKey(key, 1, 64, name), ERROR_SUCCESS);
  EXPECT_EQ(name, "A");
  // An index one past the last entry gives ERROR_NO_MORE_ITEMS, the code by which a loop over the
  // keys knows that it is done.
  EXPECT_EQ(reg.EnumKey(key, 2, 64, name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(reg.EnumKey(key, 0, 1, name), ERROR_MORE_DATA);  // the NUL counts
  RegData data;
  EXPECT_EQ(reg.EnumValue(key, 1, 64, 64, name, data), ERROR_SUCCESS);
  EXPECT_EQ(name, "Count");
  // Value 0 is Name with 13 bytes of data, too much for the last limit of 4.
  EXPECT_EQ(reg.EnumValue(key, 0, 64, 4, name, data), ERROR_MORE_DATA);
  EXPECT_EQ(reg.EnumValue(key, 2, 64, 64, name, data), ERROR_NO_MORE_ITEMS);
}

// The first station stays open while the second one loads, so what the second sees must have been
// written by the calls themselves and not by a destructor.
TEST_F(RegistryService, ChangesAreSavedAtOnceAndSeenByTheNextRun) {
  Registry& reg = station->registry();
  RegKey key;
  ASSERT_EQ(reg.CreateKey(Hive::LocalMachine, "Software\\Norvalle\\Corvessa\\6.1\\Inventory", key),
            ERROR_SUCCESS);
  // The backslashes must be doubled on writing and undoubled on reading, or the path comes back
  // changed.
  ASSERT_EQ(SetString(reg, key, "Hardware", "F:\\PUBLIC\\AGENT\\INBOX\\PLabc.NHW"), ERROR_SUCCESS);
  RegKey vendor;
  ASSERT_EQ(reg.OpenKey(Hive::LocalMachine, "Software\\Vendor", vendor), ERROR_SUCCESS);
  uint8_t four[] = {4, 0, 0, 0};
  ASSERT_EQ(reg.SetValue(vendor, "NAME", REG_DWORD, four), ERROR_SUCCESS);  // replaced in place
  ASSERT_EQ(reg.DeleteValue(vendor, "Count"), ERROR_SUCCESS);
  ASSERT_EQ(reg.DeleteKey(Hive::LocalMachine, "software\\vendor\\b"), ERROR_SUCCESS);
  // The key is already gone, so a second delete under another spelling reports not found instead
  // of success.
  EXPECT_EQ(reg.DeleteKey(Hive::LocalMachine, "Software\\Vendor\\B"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.DeleteValue(vendor, "Count"), ERROR_FILE_NOT_FOUND);
  // No file of this name may remain beside registry.reg once the changes are done.
  EXPECT_FALSE(s.Exists("registry.reg.new"));

  auto next = s.Load();
  ASSERT_TRUE(next) << s.last_error;
  Registry& r2 = next->registry();
  EXPECT_EQ(QueryString(r2, Hive::LocalMachine, "Software\\Norvalle\\Corvessa\\6.1\\Inventory",
                        "Hardware", 260),
            "F:\\PUBLIC\\AGENT\\INBOX\\PLabc.NHW");
  ASSERT_EQ(r2.OpenKey(Hive::LocalMachine, "Software\\Vendor", vendor), ERROR_SUCCESS);
  std::string name;
  RegData data;
  // Index 0 shows that the value kept its place and took the new type. Count was deleted, so index
  // 1 is already past the end.
  ASSERT_EQ(r2.EnumValue(vendor, 0, 64, 64, name, data), ERROR_SUCCESS);
  EXPECT_EQ(name, "Name");  // the stored spelling stays
  EXPECT_EQ(data.type, REG_DWORD);
  EXPECT_EQ(r2.EnumValue(vendor, 1, 64, 64, name, data), ERROR_NO_MORE_ITEMS);
  ASSERT_EQ(r2.EnumKey(vendor, 0, 64, name), ERROR_SUCCESS);
  EXPECT_EQ(name, "A");
  EXPECT_EQ(r2.EnumKey(vendor, 1, 64, name), ERROR_NO_MORE_ITEMS);
}

// Which error comes back is left open; what counts is that the call is refused and that the keys
// below the hive can still be opened afterwards.
TEST_F(RegistryService, WholeHiveCannotBeDeleted) {
  EXPECT_NE(station->registry().DeleteKey(Hive::LocalMachine, ""), ERROR_SUCCESS);
  RegKey key;
  EXPECT_EQ(station->registry().OpenKey(Hive::LocalMachine, "Software\\Vendor", key),
            ERROR_SUCCESS);
}

}  // namespace
