/*
 * Tests the decision which kinds of inventory a run collects. IsDueByFrequency compares one last
 * collection time with the clock, CheckSchedule decides for hardware, software and system files
 * from the command line, the configuration and the identity record, and CheckCategorySchedule
 * treats the user's categories by rules of their own. The cases with a fixture write straight into
 * options, config, identity.record and the clock before they call a check, so no identity or
 * configuration file is read.
 */
#include "agent/schedule.h"

#include <gtest/gtest.h>

#include "agent/command_options.h"
#include "agent/config_options.h"
#include "agent/station_identity.h"
#include "tests/unit/agent_inputs/test_station.h"

namespace kvx {
namespace {

constexpr uint32_t kDay = 86400;
// Sun Mar 15 10:30:00 1998 UTC.
constexpr uint32_t kNow = 889957800;

TEST(ScheduleTest, FrequencyThresholds) {
  struct Case {
    uint16_t frequency;
    uint32_t last;
    int due;
  };
  // A collection is due when more than the full period has passed: exactly 30 days, or 2592000
  // seconds, after a monthly one it is not, one second later it is. A code outside the table, like
  // 9, counts as due.
  const Case cases[] = {
      {kFreqDaily, kNow - kDay, 0},
      {kFreqDaily, kNow - kDay - 1, 1},
      {kFreqWeekly, kNow - 7 * kDay, 0},
      {kFreqBiweekly, kNow - 14 * kDay, 0},
      {kFreqMonthly, kNow - 30 * kDay, 0},
      {kFreqMonthly, kNow - 30 * kDay - 1, 1},
      {kFreqQuarterly, kNow - 90 * kDay, 0},
      {kFreqAnnually, kNow - 365 * kDay, 0},
      {kFreqAnnually, kNow - 365 * kDay - 1, 1},
      {kFreqDaily, 0, 1},         // never collected
      {kFreqAnnually, kNow + 1, 1},  // the clock was set back
      {kFreqDaily, kNow, 0},
      {kFreqAlways, kNow, 1},
      {kFreqOnce, kNow, 1},
      {9, kNow, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDueByFrequency(c.frequency, c.last, kNow), c.due)
        << "frequency " << c.frequency << " last " << c.last;
  EXPECT_EQ(FrequencyOfLetter('P'), kFreqAnnually);
  EXPECT_EQ(FrequencyOfLetter('X'), 0);
  EXPECT_STREQ(FrequencyName(kFreqBiweekly), "Biweekly");
  // A frequency without a name gives a null pointer, so a caller has to check before printing it.
  EXPECT_EQ(FrequencyName(kFreqOnce), nullptr);
}

// Members are built in the order of their declaration, and identity is constructed from station,
// so station has to stay above it.
class ScheduleRunTest : public ::testing::Test {
 protected:
  ScheduleRunTest() : identity(station.station(), &NoNic) { clock.now = kNow; }
  static void NoNic(platform::Station&, std::string& address, std::string*) { address.clear(); }

  ScheduleResult Check() { return CheckSchedule(options, config, identity, clock); }

  testing::TestStation station;
  testing::FakeClock clock;
  CommandOptions options;
  ConfigOptions config;
  StationIdentity identity;
};

TEST_F(ScheduleRunTest, WhichKindsTakePart) {
  struct Case {
    const char* label;
    uint16_t modes[3];  // hardware, software, system files
    bool loaded;
    uint16_t collect[3];
    int due[3];
  };
  // Mode 3 follows the file, and without a file it collects hardware alone. Mode 2 collects the
  // kind even without a file, and mode 1 leaves it out even when the file asks for it.
  const Case cases[] = {
      {"no options, no file", {3, 3, 3}, false, {0, 0, 0}, {1, 0, 0}},
      {"no options, file asks nothing", {3, 3, 3}, true, {0, 0, 0}, {0, 0, 0}},
      {"no options, file asks all", {3, 3, 3}, true, {1, 1, 1}, {1, 1, 1}},
      {"/S /Y given", {1, 2, 2}, false, {1, 0, 0}, {0, 1, 1}},
      {"/H given, file asks all", {2, 1, 1}, true, {1, 1, 1}, {1, 0, 0}},
  };
  // options and config live on from case to case, so each case sets the modes, loaded and the
  // collect flags again.
  for (const Case& c : cases) {
    options.hardwareMode = c.modes[0];
    options.softwareMode = c.modes[1];
    options.sysFilesMode = c.modes[2];
    config.loaded = c.loaded;
    config.collectHardware = c.collect[0];
    config.collectSoftware = c.collect[1];
    config.collectSysFiles = c.collect[2];
    ScheduleResult r = Check();
    EXPECT_EQ(r.hardwareDue, c.due[0]) << c.label;
    EXPECT_EQ(r.softwareDue, c.due[1]) << c.label;
    EXPECT_EQ(r.sysFilesDue, c.due[2]) << c.label;
    EXPECT_TRUE(r.notes.empty()) << c.label;
  }
}

TEST_F(ScheduleRunTest, NotDueKindsLeaveTwoNotesEach) {
  options.hardwareMode = options.softwareMode = options.sysFilesMode = kModeFollowConfig;
  config.loaded = 1;
  config.collectHardware = config.collectSoftware = config.collectSysFiles = 1;
  config.hardwareFrequency = kFreqMonthly;
  config.softwareFrequency = kFreqWeekly;
  config.sysFilesFrequency = kFreqDaily;
  // Wed Jan 02 02:03:55 1980 local time, one hour before the run.
  clock.offset = -300;
  // 315626635 is 02:03:55 on Jan 2 1980 read as UTC. Local time is 300 minutes behind, so adding
  // 300 * 60 seconds gives the moment at which the local clock shows that hour.
  identity.record.lastSysFiles = 315626635 + 300 * 60;
  clock.now = identity.record.lastSysFiles + 3600;
  identity.record.lastHardware = static_cast<uint32_t>(clock.now) - 2 * kDay;
  identity.record.lastSoftware = static_cast<uint32_t>(clock.now) - 8 * kDay;  // due

  // Software, eight days old at a weekly frequency, is due and leaves no note. The other two kinds
  // leave the last time, in local time, and then the frequency.
  ScheduleResult r = Check();
  EXPECT_EQ(r.hardwareDue, 0);
  EXPECT_EQ(r.softwareDue, 1);
  EXPECT_EQ(r.sysFilesDue, 0);
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "Hardware Inventory was last collected Mon Dec 31 03:03:55 1979",
                         "Hardware Inventory Frequency is Monthly",
                         "System Files were last collected Wed Jan 02 02:03:55 1980",
                         "System Files Frequency is Daily",
                     }));

  // With /NOSHOW nothing is noted, and the kinds are still not due.
  options.showMode = kShowNoShow;
  r = Check();
  EXPECT_EQ(r.hardwareDue, 0);
  EXPECT_TRUE(r.notes.empty());
}

TEST_F(ScheduleRunTest, TheCommandLineFrequencyAppliesWhenTheOptionWasGiven) {
  config.loaded = 1;
  config.collectHardware = 1;
  config.hardwareFrequency = kFreqDaily;
  // Two days are too few for the weekly frequency of the command line but enough for the daily one
  // of the file, so the result tells which was used.
  identity.record.lastHardware = kNow - 2 * kDay;
  options.hardwareMode = kModeCollect;  // /HW
  options.hardwareFrequency = kFreqWeekly;
  std::vector<std::string> notes;
  EXPECT_EQ(CheckHardwareSchedule(options, config, identity, clock, notes), 0);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1], "Hardware Inventory Frequency is Weekly");

  options.hardwareMode = kModeFollowConfig;  // no /H: the file's daily frequency
  notes.clear();
  EXPECT_EQ(CheckHardwareSchedule(options, config, identity, clock, notes), 1);
  EXPECT_TRUE(notes.empty());
}

TEST_F(ScheduleRunTest, Categories) {
  config.loaded = 1;
  config.collectCategories = 1;
  config.categoryFrequency = kFreqOnce;
  CategoryEntry room;
  room.uniqueId = 5;
  room.editRevision = 2;
  config.categories = {room, room};
  config.categories[1].uniqueId = 6;
  // Starts at -1, so that a 0 or 1 after a call is known to come from that call.
  int all = -1;

  // Never collected: every category is asked.
  EXPECT_EQ(CheckCategorySchedule(options, config, identity, clock, all), 1);
  EXPECT_EQ(all, 1);

  // Collected once, revisions saved: not due.
  identity.record.lastCategories = kNow - 1000 * kDay;
  config.savedRevisions = {{5, 2}, {6, 2}};
  EXPECT_EQ(CheckCategorySchedule(options, config, identity, clock, all), 0);
  EXPECT_EQ(all, 0);

  // A raised revision makes them due, without asking all.
  config.categories[1].editRevision = 3;
  EXPECT_EQ(CheckCategorySchedule(options, config, identity, clock, all), 1);
  EXPECT_EQ(all, 0);
  config.categories[1].editRevision = 2;

  // Timed frequencies and codes outside the table.
  config.categoryFrequency = kFreqAnnually;
  EXPECT_EQ(CheckCategorySchedule(options, config, identity, clock, all), 1);
  EXPECT_EQ(all, 1);
  config.categoryFrequency = kFreqAlways;
  identity.record.lastCategories = kNow;
  EXPECT_EQ(CheckCategorySchedule(options, config, identity, clock, all), 1);
  // For categories a code outside the table means not due, even with no earlier collection;
  // IsDueByFrequency gives the opposite for 9.
  config.categoryFrequency = 8;
  identity.record.lastCategories = 0;
  EXPECT_EQ(CheckCategorySchedule(options, config, identity, clock, all), 0);

  // Without a file only /CUSTOM asks, once.
  config = ConfigOptions{};
  EXPECT_EQ(CheckCategorySchedule(options, config, identity, clock, all), 0);
  options.custom = 1;
  EXPECT_EQ(CheckCategorySchedule(options, config, identity, clock, all), 1);
  // With a collection on record the option no longer asks, although custom is still set.
  identity.record.lastCategories = kNow - kDay;
  EXPECT_EQ(CheckCategorySchedule(options, config, identity, clock, all), 0);
}

}  // namespace
}  // namespace kvx
