/*
 * Decides which inventory kinds are due in this run, from the command line, the configuration and
 * the last-collection times in the station's record. CheckSchedule asks one function per kind;
 * hardware, software and system files each fill a Kind and share Check, while categories follow
 * their own rules. Nothing is stored here, so the last-collection times must be updated elsewhere
 * once a collection is done.
 */
#include "agent/schedule.h"

#include "agent/categories.h"
#include "agent/command_options.h"
#include "agent/config_options.h"
#include "agent/station_identity.h"
#include "framework/format.h"
#include "platform/clock.h"
#include "platform/crt.h"

namespace kvx {

namespace {

struct FrequencyInfo {
  char letter;
  const char* name;
  uint32_t seconds;
};
// Indexed by the frequency code, so the order must follow kFreqDaily to kFreqAnnually; the first
// entry only fills index 0. Months count as 30 days (30 * 86400 = 2592000), quarters as 90 and
// years as 365.
constexpr FrequencyInfo kFrequencies[] = {
    {0, nullptr, 0},
    {'D', "Daily", 86400},
    {'W', "Weekly", 604800},
    {'B', "Biweekly", 1209600},
    {'M', "Monthly", 2592000},
    {'Q', "Quarterly", 7776000},
    {'P', "Annually", 31536000},
};

// Also the bounds check for kFrequencies: the lookups index the table only after this holds.
bool Timed(uint16_t frequency) { return frequency >= kFreqDaily && frequency <= kFreqAnnually; }

uint32_t Now(platform::Clock& clock) { return static_cast<uint32_t>(clock.Time()); }

// The last-collection time as the 24-character local-time text.
std::string LastCollected(platform::Clock& clock, uint32_t last) {
  // asctime ends its text with a newline, which would break the note in two.
  std::string text = platform::crt::asctime(clock.LocalTime(last));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// What differs between the three kinds that share Check. `last` is in seconds on the same clock as
// Now, and both notes are Format patterns taking one string.
struct Kind {
  uint16_t mode;
  uint16_t commandFrequency;
  uint16_t configFrequency;
  bool configured;  // the configuration asks for it (COLLECT... true)
  bool collectsWithoutConfig;
  uint32_t last;
  const char* lastNote;
  const char* frequencyNote;
};

// Returns 1 when the kind is to be collected. A kind that takes no part returns 0 without notes;
// one that is merely not due yet explains itself in `notes`, unless the run shows nothing.
int Check(const Kind& kind, const CommandOptions& options, const ConfigOptions& config,
          platform::Clock& clock, std::vector<std::string>& notes) {
  bool takesPart = kind.mode == kModeCollect;
  if (kind.mode == kModeFollowConfig)
    takesPart = config.loaded ? kind.configured : kind.collectsWithoutConfig;
  if (!takesPart) return 0;

  // The configured frequency applies only when the mode defers to a loaded configuration; an
  // explicit collect mode keeps the command line's.
  const uint16_t frequency = config.loaded && kind.mode == kModeFollowConfig
                                 ? kind.configFrequency
                                 : kind.commandFrequency;
  if (IsDueByFrequency(frequency, kind.last, Now(clock))) return 1;
  if (options.showMode != kShowNoShow) {
    notes.push_back(Format(kind.lastNote, LastCollected(clock, kind.last)));
    // FrequencyName cannot be null here, because a frequency outside the timed range was already
    // due above.
    notes.push_back(Format(kind.frequencyNote, FrequencyName(frequency)));
  }
  return 0;
}

}  // namespace

const char* FrequencyName(uint16_t frequency) {
  return Timed(frequency) ? kFrequencies[frequency].name : nullptr;
}

uint32_t FrequencySeconds(uint16_t frequency) {
  return Timed(frequency) ? kFrequencies[frequency].seconds : 0;
}

// An unknown letter gives 0, and so does a lower-case one, as the comparison is exact.
uint16_t FrequencyOfLetter(char letter) {
  for (uint16_t f = kFreqDaily; f <= kFreqAnnually; ++f)
    if (kFrequencies[f].letter == letter) return f;
  return 0;
}

int IsDueByFrequency(uint16_t frequency, uint32_t last, uint32_t now) {
  if (!Timed(frequency)) return 1;
  // The interval must be exceeded: daily is not due after 86400 seconds but is after 86401. The
  // subtraction is unsigned, so a last time slightly in the future wraps to a huge difference and
  // counts as due.
  return now - last > FrequencySeconds(frequency) ? 1 : 0;
}

int CheckHardwareSchedule(const CommandOptions& options, const ConfigOptions& config,
                          const StationIdentity& identity, platform::Clock& clock,
                          std::vector<std::string>& notes) {
  // Hardware alone is collected when the mode follows the configuration and none is loaded; the
  // other two kinds pass false there.
  Kind kind{options.hardwareMode,
            options.hardwareFrequency,
            config.hardwareFrequency,
            config.collectHardware != 0,
            true,
            identity.record.lastHardware,
            "Hardware Inventory was last collected %s",
            "Hardware Inventory Frequency is %s"};
  return Check(kind, options, config, clock, notes);
}

int CheckSoftwareSchedule(const CommandOptions& options, const ConfigOptions& config,
                          const StationIdentity& identity, platform::Clock& clock,
                          std::vector<std::string>& notes) {
  Kind kind{options.softwareMode,
            options.softwareFrequency,
            config.softwareFrequency,
            config.collectSoftware != 0,
            false,
            identity.record.lastSoftware,
            "Software Inventory was last collected %s",
            "Software Inventory Frequency is %s"};
  return Check(kind, options, config, clock, notes);
}

int CheckSystemFilesSchedule(const CommandOptions& options, const ConfigOptions& config,
                             const StationIdentity& identity, platform::Clock& clock,
                             std::vector<std::string>& notes) {
  Kind kind{options.sysFilesMode,
            options.sysFilesFrequency,
            config.sysFilesFrequency,
            config.collectSysFiles != 0,
            false,
            identity.record.lastSysFiles,
            "System Files were last collected %s",
            "System Files Frequency is %s"};
  return Check(kind, options, config, clock, notes);
}

// Returns 1 when categories are to be collected. `allScheduled` tells the caller why: 1 when the
// schedule is due, 0 when only a changed category calls for it.
int CheckCategorySchedule(const CommandOptions& options, const ConfigOptions& config,
                          const StationIdentity& identity, platform::Clock& clock,
                          int& allScheduled) {
  allScheduled = 0;
  if (!options.custom && !(config.loaded && config.collectCategories)) return 0;

  // Without a configuration the categories are collected once, that is, only while no earlier
  // collection time is recorded.
  const uint16_t frequency =
      config.loaded ? config.categoryFrequency : static_cast<uint16_t>(kFreqOnce);
  const uint32_t last = identity.record.lastCategories;
  bool due = false;
  if (frequency == kFreqAlways)
    due = true;
  else if (Timed(frequency))
    due = IsDueByFrequency(frequency, last, Now(clock)) != 0;
  else if (frequency == kFreqOnce)
    due = last == 0;
  if (due) {
    allScheduled = 1;
    return 1;
  }
  return AnyCategoryChanged(config) ? 1 : 0;
}

// The order of the calls fixes the order of the notes: hardware, software, system files.
// Categories add none.
ScheduleResult CheckSchedule(const CommandOptions& options, const ConfigOptions& config,
                             const StationIdentity& identity, platform::Clock& clock) {
  ScheduleResult r;
  r.hardwareDue = CheckHardwareSchedule(options, config, identity, clock, r.notes);
  r.softwareDue = CheckSoftwareSchedule(options, config, identity, clock, r.notes);
  r.sysFilesDue = CheckSystemFilesSchedule(options, config, identity, clock, r.notes);
  r.categoriesDue =
      CheckCategorySchedule(options, config, identity, clock, r.allCategoriesScheduled);
  return r;
}

}  // namespace kvx
