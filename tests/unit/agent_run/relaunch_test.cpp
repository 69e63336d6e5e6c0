#include <gtest/gtest.h>

#include "agent/relaunch.h"
#include "run_fixture.h"

namespace agent_run_test {
namespace {

class RelaunchTest : public RunFixture {
 protected:
  std::string RunEntry() {
    std::string entry;
    station_->profile().GetProfileString("windows", "run", "", entry, 1 << 20);
    return entry;
  }
  void SetRunEntry(const std::string& entry) {
    File("WINDOWS/WIN.INI", "[windows]\r\nrun=" + entry + "\r\n");
  }
};

TEST_F(RelaunchTest, LoaderFileCarriesTheArgumentsAndTheRunEntryNamesTheAgentOnce) {
  // An entry longer than the first read is extended whole, not cut.
  std::string longEntry;
  for (int i = 0; i < 30; ++i) longEntry += "C:\\TOOLS\\T" + std::to_string(i) + ".EXE ";
  longEntry += "C:\\END.EXE";
  const std::string longAfter = longEntry + " C:\\KVX\\KESTA32.EXE";
  const std::string hugeEntry = std::string(70000, 'y') + " C:\\END.EXE";
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "C:\\KVX\\KESTA32.EXE"},
      {"C:\\TOOLS\\CLOCK.EXE", "C:\\TOOLS\\CLOCK.EXE C:\\KVX\\KESTA32.EXE"},
      {"c:\\kvx\\kesta32.exe /x", "c:\\kvx\\kesta32.exe /x"},
      {longEntry, longAfter},
      {hugeEntry, hugeEntry + " C:\\KVX\\KESTA32.EXE"},  // past 64 KiB too
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    SetRunEntry(c.before);
    Load();
    kvx::ArrangeRelaunch(*station_, {"C:\\KVX\\KESTA32.EXE", "/HW", "/SILENT"});
    EXPECT_EQ(RunEntry(), c.after) << c.before;
    EXPECT_EQ(Read(Host("WINDOWS/KESTALDR.INI")),
              "[Kesta32]\r\nRelaunched=1\r\nNumArgs=2\r\narg0=/HW\r\narg1=/SILENT\r\n\r\n");
  }
}

TEST_F(RelaunchTest, ArgumentLessStartRebuildsTheArgumentsAndCleansUp) {
  SetRunEntry("C:\\TOOLS\\CLOCK.EXE  C:\\KVX\\KESTA32.EXE C:\\TOOLS\\MAIL.EXE");
  Load();
  // Arguments come back whole, up to the longest an option takes (/SA= 256 characters).
  const std::string standalone = "/SA=C:\\" + std::string(253, 'S');
  const std::string onDemand = "/ONDEMAND=" + std::string(127, 'D');
  kvx::ArrangeRelaunch(*station_,
                       {"C:\\KVX\\KESTA32.EXE", "/HW", "/L=Room 12", standalone, onDemand});
  std::vector<std::string> args = {"C:\\KVX\\KESTA32.EXE"};
  EXPECT_EQ(kvx::RelaunchedStart(*station_, args), 1);
  EXPECT_EQ(args, (std::vector<std::string>{"C:\\KVX\\KESTA32.EXE", "/HW", "/L=Room 12",
                                            standalone, onDemand}));
  EXPECT_EQ(kvx::Relaunched(), 1);
  EXPECT_EQ(RunEntry(), "C:\\TOOLS\\CLOCK.EXE C:\\TOOLS\\MAIL.EXE");
  EXPECT_FALSE(fs::exists(Host("WINDOWS/KESTALDR.INI")));

  // A long entry loses only the agent, also one past 64 KiB.
  std::string others(70000, 'x');
  SetRunEntry(others + " C:\\KVX\\KESTA32.EXE C:\\LAST.EXE");
  EXPECT_EQ(kvx::RelaunchedStart(*station_, args), 0);
  EXPECT_EQ(RunEntry(), others + " C:\\LAST.EXE");

  // Quoted programs stay quoted: the entry left begins and ends with a quote, which reading
  // it back would otherwise take off.
  SetRunEntry("\"C:\\TOOLS\\CLOCK.EXE\" \"C:\\TOOLS\\MAIL.EXE\" C:\\KVX\\KESTA32.EXE");
  kvx::RelaunchedStart(*station_, args);
  EXPECT_EQ(RunEntry(), "\"C:\\TOOLS\\CLOCK.EXE\" \"C:\\TOOLS\\MAIL.EXE\"");

  // Nothing pending: the arguments stay, the entry is cleaned all the same.
  kvx::Relaunched() = 0;
  SetRunEntry("C:\\KVX\\KESTA32.EXE");
  args = {"C:\\KVX\\KESTA32.EXE"};
  EXPECT_EQ(kvx::RelaunchedStart(*station_, args), 0);
  EXPECT_EQ(args.size(), 1u);
  EXPECT_EQ(kvx::Relaunched(), 0);
  EXPECT_EQ(RunEntry(), "");
}

TEST_F(RelaunchTest, DamagedLoaderFileStaysWithinBounds) {
  File("WINDOWS/KESTALDR.INI", "[kesta32]\r\nRelaunched=1\r\nNumArgs=2000000000\r\narg0=/HW\r\n");
  Load();
  std::vector<std::string> args = {"C:\\KVX\\KESTA32.EXE"};
  EXPECT_EQ(kvx::RelaunchedStart(*station_, args), 1);
  EXPECT_EQ(args[1], "/HW");
  EXPECT_LE(args.size(), 129u);
}

TEST_F(RelaunchTest, UserNameSourcesInOrder) {
  struct Case {
    const char* user;
    const char* expected;
    int ok;
  } cases[] = {
      {"[user]\nnetwork=JSMITH\nlogon=jsmith\naccount=SALES\\js\n", "JSMITH", 1},
      {"[user]\nlogon=jsmith\naccount=SALES\\js\n", "jsmith", 1},
      {"[user]\naccount=SALES\\js\n", "js", 1},
      {"[user]\n", "unknown", 0},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    rest_ = std::string(c.user) + "[environment]\nKESTADBG=1\n[drives]\nC=fixed\n";
    Load();
    std::string name;
    EXPECT_EQ(kvx::xGetUserName(*station_, name, ""), c.ok) << c.user;
    EXPECT_EQ(name, c.expected) << c.user;
  }
  // Windows 95 has no process token: the last error is that of the token.
  EXPECT_TRUE(Logged("GetUserDomain: OpenProcessToken failed"));
  EXPECT_TRUE(Logged("xGetUserName: returning user unknown (error 120)"));
}

}  // namespace
}  // namespace agent_run_test
