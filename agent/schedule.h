// The collection schedule: whether hardware, software, system files and user-defined
// categories are due in this run, from the options, the configuration and the last
// collection times of the identity file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Clock;
}

namespace kvx {

struct CommandOptions;
struct ConfigOptions;
class StationIdentity;

// Frequency codes, shared by the command-line letters and the configuration digits.
enum : uint16_t {
  kFreqAlways = 0,
  kFreqDaily = 1,
  kFreqWeekly = 2,
  kFreqBiweekly = 3,
  kFreqMonthly = 4,
  kFreqQuarterly = 5,
  kFreqAnnually = 6,
  kFreqOnce = 7,
};

// "Daily" ... "Annually" for 1 to 6; null otherwise.
const char* FrequencyName(uint16_t frequency);
// Seconds a frequency of 1 to 6 waits; 0 otherwise.
uint32_t FrequencySeconds(uint16_t frequency);
// The frequency code of a command-line letter (D W B M Q P); 0 for any other character.
uint16_t FrequencyOfLetter(char letter);

// Whether a kind with this frequency (any code) is due, collected last at `last`: codes 1
// to 6 wait their time, counted as an unsigned 32-bit difference; any other code is due.
int IsDueByFrequency(uint16_t frequency, uint32_t last, uint32_t now);

// Notes are added to `notes` (no trailing newline); each check returns its due flag.
int CheckHardwareSchedule(const CommandOptions& options, const ConfigOptions& config,
                          const StationIdentity& identity, platform::Clock& clock,
                          std::vector<std::string>& notes);
int CheckSoftwareSchedule(const CommandOptions& options, const ConfigOptions& config,
                          const StationIdentity& identity, platform::Clock& clock,
                          std::vector<std::string>& notes);
int CheckSystemFilesSchedule(const CommandOptions& options, const ConfigOptions& config,
                             const StationIdentity& identity, platform::Clock& clock,
                             std::vector<std::string>& notes);
// Sets `allScheduled` when the category schedule itself fell due (every category is then
// asked); due without it when only some categories changed revision.
int CheckCategorySchedule(const CommandOptions& options, const ConfigOptions& config,
                          const StationIdentity& identity, platform::Clock& clock,
                          int& allScheduled);

// The four checks in their order.
struct ScheduleResult {
  int hardwareDue = 0;
  int softwareDue = 0;
  int sysFilesDue = 0;
  int categoriesDue = 0;
  int allCategoriesScheduled = 0;
  std::vector<std::string> notes;  // the startup notes, in order
};
ScheduleResult CheckSchedule(const CommandOptions& options, const ConfigOptions& config,
                             const StationIdentity& identity, platform::Clock& clock);

}  // namespace kvx
