/*
 * Checks that ReportSink formats a line, hands it to the window if there is one, and then runs the
 * message pump once. The fake records the lines and, at each pump, how many lines it held by then,
 * which makes the order of the two steps visible.
 */
#include "framework/report.h"

#include <gtest/gtest.h>

#include "fake_station.h"

namespace kvx {
namespace {

TEST(ReportSink, EachLineIsAddedAndThePumpRunsOncePerLine) {
  fake::PumpUi ui;
  ReportSink sink(&ui);
  sink.AddLine(" ");
  sink.AddLine("Gameport Information:");
  sink.AddLine("Gameport.............................%s", "Detected");
  sink.AddLine("Parallel Port %d......................IRQ %d", 1, 7);
  EXPECT_EQ((std::vector<std::string>{
                " ", "Gameport Information:", "Gameport.............................Detected",
                "Parallel Port 1......................IRQ 7"}),
            ui.lines);
  EXPECT_EQ(37u, ui.lines[2].find("Detected"));  // the value starts in column 38
  EXPECT_EQ(37u, ui.lines[3].find("IRQ"));
  // The counts 1 to 4 show that each line was added before its pump ran; pumping first would give
  // 0 to 3.
  EXPECT_EQ((std::vector<size_t>{1, 2, 3, 4}), ui.pumpedAfter);
}

TEST(ReportSink, WithoutAWindowOnlyThePumpRuns) {
  fake::PumpUi pump;
  ReportSink sink(nullptr, &pump);
  sink.AddLine("Scanning Drive: %s", "C:\\");
  EXPECT_TRUE(pump.lines.empty());
  // One pump ran while no line had been stored.
  EXPECT_EQ(std::vector<size_t>{0}, pump.pumpedAfter);
  ReportSink silent(nullptr);
  silent.AddLine("nothing to show");  // no window, no pump: nothing happens
}

TEST(ReportSink, LongLinesAreCutTo1023Characters) {
  fake::PumpUi ui;
  ReportSink sink(&ui);
  std::string longText(2000, 'x');
  // The cut applies to the formatted result, since the format itself is just two characters.
  sink.AddLine("%s", longText);
  ASSERT_EQ(1u, ui.lines.size());
  EXPECT_EQ(std::string(1023, 'x'), ui.lines[0]);
}

}  // namespace
}  // namespace kvx
