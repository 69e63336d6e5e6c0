/*
 * Checks where debug messages go for each value of the KESTADBG variable, and how they are laid
 * out there. DebugLog::Start takes the station and an optional program name, LogMessage then
 * writes without being given a station, and Reset ends that shared state between runs.
 */
#include "framework/debug_log.h"

#include <gtest/gtest.h>

#include "fake_station.h"

namespace kvx {
namespace {

class DebugLogTest : public ::testing::Test {
 protected:
  // The log's state is shared by the whole program and would outlast the fixture's station, so it
  // is reset while the station still exists.
  void TearDown() override { DebugLog::Reset(); }
  void StartWith(const char* value) {
    if (value) station.fakeSystem.environment["KESTADBG"] = value;
    DebugLog::Start(station, "KESTA32");
    LogMessage("value %d", 1);
  }
  const std::string* LogFile() { return station.memFiles.Bytes("C:\\WORK\\KESTA.DBG"); }
  fake::FakeStation station;
};

TEST_F(DebugLogTest, TheSwitch) {
  // The value must match as a whole: "12" switches on nothing, although it starts with 1.
  struct {
    const char* value;
    bool debugger, file;
  } cases[] = {{nullptr, false, false}, {"1", true, false},   {"2", false, true},
               {"3", true, true},       {"12", false, false}, {"0", false, false},
               {"", false, false},      {"4", false, false}};
  for (const auto& c : cases) {
    fake::FakeStation fresh;
    if (c.value) fresh.fakeSystem.environment["KESTADBG"] = c.value;
    DebugLog::Start(fresh, "KESTA32");
    LogMessage("value %d", 1);
    std::string which = c.value ? c.value : "(unset)";
    EXPECT_EQ(c.debugger, !fresh.recordingUi.debug.empty()) << which;
    EXPECT_EQ(c.file, fresh.memFiles.Bytes("C:\\WORK\\KESTA.DBG") != nullptr) << which;
    EXPECT_EQ(c.debugger || c.file, DebugLog::Enabled()) << which;
    // Reset in each round, before the station of that round is destroyed.
    DebugLog::Reset();
  }
}

TEST_F(DebugLogTest, FileLinesAppendInTextModeInTheCurrentDirectory) {
  station.memFiles.files["C:\\WORK\\KESTA.DBG"].bytes = "earlier\r\n";
  StartWith("2");
  LogMessage("with its own newline\n");
  // The message's own newline and the one added by the log both become CR LF, hence the empty line
  // at the end. Two banner lines and two messages make the four opens below.
  EXPECT_EQ(
      "earlier\r\n"
      "\r\n-----------------------------------------------------------------\r\n"
      "**** KESTA32 starting on 03/15/98 : 10:30:00\r\n"
      "value 1\r\n"
      "with its own newline\r\n\r\n",
      *LogFile());
  // Opened and closed again for every line.
  EXPECT_EQ(4u, station.memFiles.opened.size());
  EXPECT_EQ("C:\\WORK\\KESTA.DBG a+", station.memFiles.opened.back());
}

TEST_F(DebugLogTest, DebuggerLinesEndInLineFeedAndCarriageReturn) {
  StartWith("1");
  EXPECT_EQ((std::vector<std::string>{
                "\n-----------------------------------------------------------------\n\r",
                "**** KESTA32 starting on 03/15/98 : 10:30:00\n\r", "value 1\n\r"}),
            station.recordingUi.debug);
}

TEST_F(DebugLogTest, ALostFileLineIsSilentAndStartWithoutNameWritesNoBanner) {
  station.memFiles.faults.failOpen.insert("C:\\WORK\\KESTA.DBG");
  station.fakeSystem.environment["KESTADBG"] = "3";
  DebugLog::Start(station, nullptr);
  LogMessage("lost on disk");
  // A refused open creates no entry, so the file is absent, not empty.
  EXPECT_EQ(nullptr, LogFile());
  EXPECT_EQ(std::vector<std::string>{"lost on disk\n\r"}, station.recordingUi.debug);
}

}  // namespace
}  // namespace kvx
