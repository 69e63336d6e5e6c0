#include <gtest/gtest.h>

#include "agent/shell.h"
#include "run_fixture.h"

namespace agent_run_test {
namespace {

class ShellTest : public RunFixture {};

TEST_F(ShellTest, CloseRequestDuringARunIsRefusedWithABeep) {
  Load();
  ui_.RequestClose();
  EXPECT_EQ(kvx::RunShell(*station_, {"C:\\KVX\\KESTA32.EXE", "/H", "/NOSHOW"}), 0);
  EXPECT_EQ(ui_.beeps, 1);
  EXPECT_TRUE(Logged("wm_close - still running!"));
  EXPECT_EQ(kvx::RunningFlag(), 0);
  EXPECT_EQ(Names("INBOX").size(), 1u) << "the run went on to its end";
}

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

}  // namespace
}  // namespace agent_run_test
