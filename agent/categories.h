// User-defined categories: the revision file kesta.cus, the data-entry prompts and the
// records of part id 27 in the hardware data file.
#pragma once
#include <cstdint>
#include <string>

namespace platform {
class Station;
class Files;
class Ui;
}  // namespace platform

namespace kvx {

struct ConfigOptions;
struct CategoryEntry;

constexpr uint8_t kCustomPartId = 27;
constexpr size_t kCategoryValueMax = 47;
constexpr size_t kSavedRevisionSize = 8;

// Loads kesta.cus from the boot drive's root into config.savedRevisions (at most 64
// entries; a trailing partial entry is ignored). A missing file leaves the table empty.
void ReadCustomDB(platform::Station& station, ConfigOptions& config);
// Writes the table back with the attributes read-only, hidden, system and archive.
// Non-zero on success.
int WriteCustomDB(platform::Station& station, const ConfigOptions& config);

// Stores the category's edit revision for its unique id.
void SaveRevision(ConfigOptions& config, int index);
// Non-zero when the category must be asked again.
int CategoryChanged(const ConfigOptions& config, int index);
// Non-zero when any category must be asked again.
int AnyCategoryChanged(const ConfigOptions& config);

// The data-entry dialog for one category: the value is set from the answer (at most 47
// characters, trimmed) or emptied on Cancel. A mandatory category cannot be left empty.
// Returns 1 when answered, 0 when cancelled, -1 when input ended on a mandatory category
// (the value stays empty).
int AskCategory(platform::Ui& ui, CategoryEntry& category);

// Asks every category (allScheduled) or the changed ones, saves their revisions and
// converts the values to upper case. Returns 1.
int PromptCategories(platform::Ui& ui, ConfigOptions& config, int allScheduled);

// Appends one record per non-empty value to the hardware data file at `path`; 0 only when
// the file cannot be opened.
int WriteCustomData(platform::Files& files, const std::string& path,
                    const ConfigOptions& config);

}  // namespace kvx
