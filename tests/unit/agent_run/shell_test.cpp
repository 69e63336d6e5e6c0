/*
 * Drives the agent's outer shell through RunShell and checks how it chooses between a normal run,
 * serving automation objects, and registration or removal. One group of tests runs with no
 * automation server installed; the other installs a fake that records each request in order. The
 * exit code, the message boxes and the recorded calls show which path was taken, while an empty
 * inbox and a missing kesta.id show that no collection took place. Several tests also depend on
 * the instance lock, which they probe or hold from a second station loaded from the same folder.
 */
#include <gtest/gtest.h>

#include "agent/shell.h"
#include "run_fixture.h"

namespace agent_run_test {
namespace {

// Installs no automation server, so these tests see the shell as it behaves without one.
class ShellTest : public RunFixture {};

TEST_F(ShellTest, CloseRequestDuringARunIsRefusedWithABeep) {
  Load();
  // Requested ahead of time because RunShell returns only after the run is over. The request waits
  // in the recording window and is met while the run is in progress.
  ui_.RequestClose();
  EXPECT_EQ(kvx::RunShell(*station_, {"C:\\KVX\\KESTA32.EXE", "/H", "/NOSHOW"}), 0);
  EXPECT_EQ(ui_.beeps, 1);
  EXPECT_TRUE(Logged("wm_close - still running!"));
  EXPECT_EQ(kvx::RunningFlag(), 0);
  EXPECT_EQ(Names("INBOX").size(), 1u) << "the run went on to its end";
}

// A switch matches with either prefix and in any letter case, and one call removes all its
// occurrences. It is also cut out of a joined argument, so /X/RegServer leaves /X. /UnregServer
// stays on the first call, because its "regServer" is not preceded by a prefix character.
TEST_F(ShellTest, AutomationSwitchesAreTakenFromTheCommandLine) {
  std::vector<std::string> args = {"KESTA32", "/HW", "-regserver", "/X/RegServer", "/UnregServer"};
  EXPECT_EQ(kvx::TakeSwitch(args, "RegServer"), 1);
  EXPECT_EQ(args, (std::vector<std::string>{"KESTA32", "/HW", "/X", "/UnregServer"}));
  EXPECT_EQ(kvx::TakeSwitch(args, "RegServer"), 0);
  EXPECT_EQ(kvx::TakeSwitch(args, "UnregServer"), 1);
  EXPECT_EQ(args, (std::vector<std::string>{"KESTA32", "/HW", "/X"}));
}

TEST_F(ShellTest, WithoutAnAutomationServerRegistrationIsRefusedAndNothingRuns) {
  Load();
  EXPECT_EQ(kvx::RunShell(*station_, {"C:\\KVX\\KESTA32.EXE", "/RegServer"}), 1);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_TRUE(Names("INBOX").empty());
  EXPECT_FALSE(fs::exists(Host("kesta.id")));
}

// Records what the shell asks of the automation server.
class FakeAutomation : public kvx::AutomationServer {
 public:
  // Probes the lock from inside the call, the only moment at which the shell is known to be
  // serving.
  int ServeObjects(platform::Station& station) override {
    calls.push_back("serve");
    std::string error;
    // No window: the instance lock stays free for a normal start while objects are served.
    auto other = platform::LoadStation(dir, error);
    // A station that failed to load counts as a lock that is not free, so a broken probe fails the
    // test instead of passing unnoticed.
    lockFreeWhileServing = other && other->TryLockInstance("Norvalle_Kesta32");
    (void)station;
    return 1;
  }
  int Register(platform::Station&) override {
    calls.push_back("register");
    return 1;
  }
  int Unregister(platform::Station&) override {
    calls.push_back("unregister");
    return 1;
  }
  // Must name the fixture's folder before serving starts, because the second station is loaded
  // from it.
  std::string dir;
  std::vector<std::string> calls;
  bool lockFreeWhileServing = false;
};

class ShellAutomationTest : public RunFixture {
 protected:
  void SetUp() override {
    // The base call comes first, since it creates the folder whose path is copied into the fake.
    RunFixture::SetUp();
    fake_.dir = dir_.string();
    kvx::SetAutomationServer(&fake_);
  }
  void TearDown() override {
    // The shell's code holds a plain pointer to fake_, a member of this fixture, so it is cleared
    // before the object goes away.
    kvx::SetAutomationServer(nullptr);
    RunFixture::TearDown();
  }
  bool NothingCollected() { return Names("INBOX").empty() && !fs::exists(Host("kesta.id")); }
  FakeAutomation fake_;
};

// Each command line also carries /H, which would start a hardware collection by itself. The switch
// has to win over it, in either prefix and letter case.
TEST_F(ShellAutomationTest, SwitchesChooseServingRegistrationOrRemovalAndCollectNothing) {
  const struct {
    const char* option;
    const char* call;
  } cases[] = {
      {"-Embedding", "serve"}, {"/automation", "serve"},     {"/RegServer", "register"},
      {"-regserver", "register"}, {"/UNREGSERVER", "unregister"}, {"-UnregServer", "unregister"},
  };
  for (const auto& c : cases) {
    Load();
    fake_.calls.clear();
    EXPECT_EQ(kvx::RunShell(*station_, {"C:\\KVX\\KESTA32.EXE", "/H", c.option}), 0) << c.option;
    EXPECT_EQ(fake_.calls, std::vector<std::string>{c.call}) << c.option;
    EXPECT_TRUE(ui_.boxes.empty()) << c.option;
    EXPECT_TRUE(NothingCollected()) << c.option;
    // Frees the station before the next Load. The assignment inside Load would otherwise drop the
    // old one only after the new one had been built.
    station_.reset();
  }
  // The flag is not cleared between cases, so it holds the finding of the last serving case,
  // /automation.
  EXPECT_TRUE(fake_.lockFreeWhileServing);
}

TEST_F(ShellAutomationTest, AnOpenWindowStopsAStartForAutomationClients) {
  Load();
  std::string error;
  // This second station plays the open window: it takes the instance lock and must stay in scope
  // until RunShell has returned.
  auto window = platform::LoadStation(dir_.string(), error);
  ASSERT_TRUE(window && window->TryLockInstance("Norvalle_Kesta32"));
  EXPECT_EQ(kvx::RunShell(*station_, {"C:\\KVX\\KESTA32.EXE", "/Automation"}), 1);
  EXPECT_TRUE(fake_.calls.empty());
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, "Another copy of the agent is already running on this station.");
}

TEST_F(ShellAutomationTest, WithoutTheObjectLibrariesNothingStarts) {
  rest_ += "[libraries]\nOLE32=no\n";
  Load();
  EXPECT_EQ(kvx::RunShell(*station_, {"C:\\KVX\\KESTA32.EXE", "/H"}), 1);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text,
            "OLE initialization failed.  Make sure that the OLE libraries are the correct "
            "version.");
  // The libraries are checked before registration, so the server has not been asked for anything
  // by the time the box appears.
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_TRUE(NothingCollected());
}

TEST_F(ShellAutomationTest, ANormalStartRegistersBeforeItsWindowClass) {
  Load();
  // Failing at the window class exposes the order: "register" is already recorded when the start
  // breaks off.
  ui_.classRegistrationFails = true;
  EXPECT_EQ(kvx::RunShell(*station_, {"C:\\KVX\\KESTA32.EXE", "/H"}), 1);
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"register"});
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, "Class Registration Failed");
  EXPECT_TRUE(NothingCollected());

  ui_.classRegistrationFails = false;
  ui_.boxes.clear();
  // The second half repeats the start on a fresh station with a working window class, and
  // registration again happens exactly once while the run now delivers its inventory file.
  station_.reset();
  Load();
  fake_.calls.clear();
  EXPECT_EQ(kvx::RunShell(*station_, {"C:\\KVX\\KESTA32.EXE", "/H", "/NOSHOW"}), 0);
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"register"});
  EXPECT_EQ(Names("INBOX").size(), 1u);
}

}  // namespace
}  // namespace agent_run_test
