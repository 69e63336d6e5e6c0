/*
 * Runs ParseCommandLine on made-up argument lists and compares its result, the filled
 * CommandOptions and the message boxes it shows. Parse is the common path: it adds the program
 * name in front, collects the boxes in a RecordingUi and returns the three together. A result of 0
 * lets the run go on; errors and the help request give another value. The silent flag lives
 * outside CommandOptions and can be read after a parse, so the test that checks it first gives it
 * a known start.
 */
#include "agent/command_options.h"

#include <gtest/gtest.h>

#include "platform/ui.h"

namespace kvx {
namespace {

struct Parsed {
  uint16_t result;
  CommandOptions options;
  std::vector<std::string> boxes;  // "caption: text"
};

// The parser doesn't treat the first argument as an option: this path has no hyphen or slash in
// front, yet accepted lines show no prefix error. Boxes are flattened to one string so that a test
// can compare the whole list.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "F:\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE");
  platform::RecordingUi ui;
  Parsed p{};
  p.result = ParseCommandLine(ui, args, p.options);
  for (const auto& box : ui.boxes) p.boxes.push_back(box.caption + ": " + box.text);
  return p;
}

const std::string kCaption = "KVX Inventory Agent: ";

// Every refused command line: the boxes it shows, in order.
TEST(CommandLineTest, ErrorsShowTheirMessagesAndRefuseTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> boxes;
  };
  // Messages repeat the option as typed, without its prefix. Letters match in either case and HW
  // equals WH, so /hw then -WH is a duplicate. The long texts are one character over their limits
  // of 64, 256 and 127, and are refused, not cut.
  const Case cases[] = {
      {{"/H", "/H"}, {"Duplicate option: H.\n"}},
      {{"/hw", "-WH"}, {"Duplicate option: WH.\n"}},
      {{"/D", "/W"}, {"Mutually exclusive option: W.\n"}},
      {{"/SHOW", "/SILENT"}, {"Mutually exclusive option: SILENT.\n"}},
      {{"/SILENT", "/SHOW"}, {"Mutually exclusive option: SHOW.\n"}},
      {{"/v", "/silent"}, {"Mutually exclusive option: silent.\n"}},
      {{"/SILENT", "/V"}, {"Mutually exclusive option: V.\n"}},
      {{"/SHOW", "/NOSHOW"}, {"Mutually exclusive option: NOSHOW.\n"}},
      {{"/NOSHOW", "/NOSHOW"}, {"Duplicate option: NOSHOW.\n"}},
      {{"/SHOW", "/show"}, {"Duplicate option: show.\n"}},
      {{"/ONDEMAND"}, {"Unrecognized option: ONDEMAND.\n"}},
      {{"/ONDEMAND=A", "/ONDEMAND=B"}, {"Duplicate option: ONDEMAND=B.\n"}},
      {{"/ONDEMANDTIMEOUT", "/ONDEMANDTIMEOUT=3"}, {"Duplicate option: ONDEMANDTIMEOUT=3.\n"}},
      {{"/X"}, {"Unrecognized option: X.\n"}},
      {{"/HX"}, {"Unrecognized option: HX.\n"}},
      {{"/HS"}, {"Unrecognized option: HS.\n"}},
      {{"/l=a", "/L=b"}, {"Duplicate option: L=b.\n"}},
      {{"/GETNAME=NWUSER", "/GETNAME=X"}, {"Duplicate option: GETNAME=X.\n"}},
      {{"/CPU", "/cpu"}, {"Duplicate option: cpu.\n"}},
      {{"/DMI", "/DMI"}, {"Duplicate option: DMI.\n"}},
      {{"/INC", "/INC"}, {"Duplicate option: INC.\n"}},
      {{"/CUSTOM", "/CUSTOM"}, {"Duplicate option: CUSTOM.\n"}},
      {{"/U=" + std::string(65, 'x')}, {"Unrecognized option: U=" + std::string(65, 'x') + ".\n"}},
      {{"/SA=" + std::string(257, 'x')},
       {"Unrecognized option: SA=" + std::string(257, 'x') + ".\n"}},
      {{"/ONDEMAND=" + std::string(128, 'x')},
       {"Unrecognized option: ONDEMAND=" + std::string(128, 'x') + ".\n"}},
      {{"/D", "/D"}, {"Mutually exclusive option: D.\n"}},  // one bare letter per line
      {{"/SILENT", "/NOSHOW"}, {"Duplicate option: NOSHOW.\n"}},  // silent means no show
      {{"X"},
       {"Invalid option prefix on option X.\n(Must begin with a hyphen or forward slash).\n"}},
      // Parsing goes on after an error: every bad option gets its own box.
      {{"/X", "HW", "/H", "/H"},
       {"Unrecognized option: X.\n",
        "Invalid option prefix on option HW.\n(Must begin with a hyphen or forward slash).\n",
        "Duplicate option: H.\n"}},
  };
  for (const Case& c : cases) {
    std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    Parsed p = Parse(c.args);
    // Refusal is any nonzero result; the exact value is left open.
    EXPECT_NE(p.result, 0) << label;
    std::vector<std::string> expected;
    for (const auto& text : c.boxes) expected.push_back(kCaption + text);
    EXPECT_EQ(p.boxes, expected) << label;
  }
}

TEST(CommandLineTest, AcceptedOptionsFillTheRecord) {
  // The values keep their case, blanks and hyphens. DMIWAIT and FS may be repeated, unlike options
  // such as CPU. NETCARD must not also count as NET, and NWUSERNAME is kept as NWUSER, its first
  // six characters, without an error.
  Parsed p = Parse({"", "/hw", "/U=jSmith", "-o=Sales Dept", "/T=A-1", "/SA=A:",
                    "/COMPAQ=TAG7", "/GETNAME=NWUSERNAME", "/USENIC", "/BIOS", "/NETCARD",
                    "/ONDEMAND=Job17", "/DMIWAIT=25", "/DMIWAIT", "/FS", "/FS", "/INC"});
  ASSERT_EQ(p.result, 0);
  EXPECT_TRUE(p.boxes.empty());
  const CommandOptions& o = p.options;
  EXPECT_EQ(o.hardwareMode, kModeCollect);
  EXPECT_EQ(o.hardwareFrequency, 2);
  EXPECT_EQ(o.userName, "jSmith");
  EXPECT_EQ(o.department, "Sales Dept");
  EXPECT_EQ(o.assetTag, "A-1");
  EXPECT_EQ(o.standaloneDir, "A:");
  EXPECT_EQ(o.compaqAssetTag, "TAG7");
  EXPECT_EQ(o.userNamePriority, "NWUSER");
  EXPECT_EQ(o.useNic, 1);
  EXPECT_EQ(o.disable[kDisableBios], 1);
  EXPECT_EQ(o.disable[kDisableNetcard], 1);
  EXPECT_EQ(o.disable[kDisableNet], 0);
  EXPECT_EQ(o.onDemandName, "Job17");
  EXPECT_EQ(o.dmiWait, 0u);  // the last DMIWAIT decides
  EXPECT_EQ(o.fileServer, 1u);
  EXPECT_EQ(o.incremental, 1);
  // Without /ONDEMANDTIMEOUT the timeout is 0; the default of 10 belongs to the bare option.
  EXPECT_EQ(o.onDemandTimeout, 0);
}

TEST(CommandLineTest, TextsFillTheirFieldsToTheLast) {
  // These lengths are the longest accepted; for SA and ONDEMAND, the error cases above refuse one
  // character more.
  Parsed p = Parse({"/L=" + std::string(64, 'l'), "/SA=" + std::string(256, 's'),
                    "/ONDEMAND=" + std::string(127, 'o')});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.options.location.size(), 64u);
  EXPECT_EQ(p.options.standaloneDir.size(), 256u);
  EXPECT_EQ(p.options.onDemandName.size(), 127u);
}

TEST(CommandLineTest, OnDemandTimeoutHasItsDefaultAndLeavesTheName) {
  // ONDEMANDTIMEOUT begins with ONDEMAND, so it must not be taken for the option that sets the
  // name.
  Parsed bare = Parse({"/ONDEMANDTIMEOUT"});
  Parsed given = Parse({"/ONDEMANDTIMEOUT=30"});
  ASSERT_EQ(bare.result, 0);
  ASSERT_EQ(given.result, 0);
  EXPECT_EQ(bare.options.onDemandTimeout, 10);
  EXPECT_EQ(given.options.onDemandTimeout, 30);
  EXPECT_EQ(given.options.onDemandName, "");
}

// Modes and frequencies after the defaults: {sw mode, sw freq, hw mode, hw freq, sys mode,
// sys freq}.
TEST(CommandLineTest, CollectionOptionsAndDefaults) {
  struct Case {
    std::vector<std::string> args;
    uint16_t v[6];
  };
  // With no collection named, the three modes stay 3; once one is named, it gets 2 and the unnamed
  // ones 1. A bare frequency letter goes to named collections without their own letter: in /W /HD
  // /Y hardware keeps D (1) and system files get W (2). Frequencies are D 1, W 2, B 3, M 4, Q 5
  // and P 6, so /QY gives 5 for system files and /PS gives 6 for software.
  const Case cases[] = {
      {{}, {3, 0, 3, 0, 3, 0}},
      {{"/M"}, {3, 0, 3, 4, 3, 0}},  // a bare letter stays only with hardware
      {{"/HD", "/S"}, {2, 0, 2, 1, 1, 0}},
      {{"/W", "/H"}, {1, 0, 2, 2, 1, 0}},
      {{"/W", "/HD", "/Y"}, {1, 0, 2, 1, 2, 2}},
      {{"/QY", "/PS"}, {2, 6, 1, 0, 2, 5}},
      {{"/B", "/S"}, {2, 3, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    ASSERT_EQ(p.result, 0);
    const CommandOptions& o = p.options;
    const uint16_t got[6] = {o.softwareMode, o.softwareFrequency, o.hardwareMode,
                             o.hardwareFrequency, o.sysFilesMode, o.sysFilesFrequency};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(got[i], c.v[i]) << (c.args.empty() ? "(none)" : c.args[0]) << " field " << i;
  }
}

TEST(CommandLineTest, SilentTurnsOffShowAndCustom) {
  // Cleared first so that the 1 expected below must come from this parse.
  SetSilentFlag(0);
  Parsed silentFirst = Parse({"/SILENT", "/CUSTOM"});
  ASSERT_EQ(silentFirst.result, 0);
  EXPECT_EQ(SilentFlag(), 1);
  EXPECT_EQ(silentFirst.options.showMode, kShowNoShow);
  EXPECT_EQ(silentFirst.options.custom, 0);
  EXPECT_EQ(silentFirst.options.silent, 1u);

  // The order doesn't matter: QUIET also takes back a custom flag that was set before it, and it
  // may be given twice.
  Parsed customFirst = Parse({"/CUSTOM", "/QUIET", "/quiet"});
  ASSERT_EQ(customFirst.result, 0);
  EXPECT_EQ(customFirst.options.custom, 0);

  // Each parse starts without the flag of an earlier one.
  Parsed plain = Parse({"/V"});
  ASSERT_EQ(plain.result, 0);
  EXPECT_EQ(SilentFlag(), 0);
  EXPECT_EQ(plain.options.showMode, kShowViewOnly);
}

TEST(CommandLineTest, EmptyArgumentsAreSkipped) {
  Parsed p = Parse({"", "/NOSHOW", ""});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.options.showMode, kShowNoShow);
}

TEST(CommandLineTest, HelpShowsTheHelpDialogAndStopsTheRun) {
  platform::RecordingUi ui;
  CommandOptions o;
  // Help stops the run by a nonzero result, like an error; o.help tells the two apart.
  EXPECT_NE(ParseCommandLine(ui, {"KESTA32.EXE", "/?"}, o), 0);
  EXPECT_EQ(o.help, 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "KVX Inventory Agent Help");
  // The dialog text has line feeds alone, while HelpText ends its lines with CR LF.
  EXPECT_EQ(ui.boxes[0].text.find('\r'), std::string::npos);

  const std::string text = HelpText();
  EXPECT_EQ(text.rfind("KVX Inventory Agent 6.10\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\n\r\nUsage: KESTA32 [options]\r\n\r\n/?  "), std::string::npos);
  EXPECT_NE(text.find("                           to a network.\r\n/O={departmentName}       "
                      "Department name\r\n"),
            std::string::npos);
  // The comparison counts back from the end, so any help text added after this option fails here.
  const std::string last = "/SILENT                   Do not display any messages\r\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // Every line feed is part of a CR LF pair.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << i;
    }
  }
}

}  // namespace
}  // namespace kvx
