// The configuration file (CONFIG\INVWS.CFG, or CONFIG\INVFS.CFG on a file server): what to
// collect and how often, the software extensions, the system files, the category flags and
// the user-defined categories.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/backbone.h"

namespace platform {
class Files;
class Stream;
}  // namespace platform

namespace kvx {

struct CommandOptions;

constexpr size_t kMaxExtensions = 31;
constexpr size_t kExtensionMax = 255;
constexpr size_t kMaxSystemFiles = 32;
constexpr size_t kMaxCategories = 32;
constexpr size_t kMaxSavedRevisions = 64;
constexpr size_t kConfigLineMax = 511;

// Where a system file is looked for.
enum : uint16_t {
  kSysFileGivenDirectory = 0,
  kSysFileBootRoot = 1,
  kSysFileSearchPath = 2,
  kSysFileWindowsDirectory = 3,
};

struct SysFileEntry {
  uint16_t location = 0;
  std::string fileName;   // upper case, at most 259 characters
  std::string directory;  // upper case, at most 259 characters
};

// A user-defined category.
struct CategoryEntry {
  uint32_t code = 0;  // the low byte is the attribute number of its record
  std::string name;    // at most 64 characters
  std::string prompt;  // at most 64 characters
  std::string value;   // at most 47 characters, entered at run time
  uint32_t mandatory = 0;
  uint32_t uniqueId = 0;
  uint32_t editRevision = 0;
};

struct SavedRevision {
  uint32_t uniqueId = 0;
  uint32_t revision = 0;
};

struct ConfigOptions {
  uint32_t loaded = 0;  // 1 after a successful read
  uint16_t collectHardware = 0;
  uint16_t hardwareFrequency = 0;
  uint16_t collectSoftware = 0;
  uint16_t softwareFrequency = 0;
  uint16_t collectSysFiles = 0;
  uint16_t sysFilesFrequency = 0;
  std::vector<std::string> extensions;         // upper case, at most 31
  std::vector<SysFileEntry> systemFiles;    // at most 32
  std::vector<CategoryEntry> categories;       // at most 32, in file order
  uint16_t collectCategories = 0;              // CollectCustomCategoryInfo
  uint16_t categoryFrequency = 0;              // UserDefinedCategoryCollectionFrequency
  uint32_t useNic = 0;                         // CollectNICAsID
  // CollectSystem ... CollectDMI, indexed by kvx::Category; 1 also without a file.
  uint32_t collect[kCategoryCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The kesta.cus table (read by ReadCustomDB before the file is loaded).
  std::vector<SavedRevision> savedRevisions;  // at most 64

  int ExtensionCount() const { return static_cast<int>(extensions.size()); }
  int SystemFileCount() const { return static_cast<int>(systemFiles.size()); }
  int CategoryCount() const { return static_cast<int>(categories.size()); }
};

// The configuration file's path for a program path: its directory, "\CONFIG", then
// "\INVWS.CFG", or "\INVFS.CFG" for a file server.
std::string ConfigFilePath(const std::string& programPath, uint32_t fileServer);

// Loads the configuration file into `config`. Logs "loading config file: '%s'\n" first.
// 0 when the file was read or does not exist, 1 when it exists but could not be opened or
// read to its end.
uint16_t LoadConfigOptions(platform::Files& files, const std::string& programPath,
                           uint32_t fileServer, ConfigOptions& config);

// Reads lines from an open text stream until its end; 0 at the end of the file, 1 on a
// read error. Does not set "loaded".
uint16_t ReadConfigStream(platform::Stream& stream, ConfigOptions& config);

// True for "TRUE", "YES", "Y", "1", "ON" in any case.
bool ConfigBoolean(const std::string& value);

// The category selection of ProcessDetectList from the disabling options and the 14 flags.
CategorySelection MakeCategorySelection(const CommandOptions& options,
                                        const ConfigOptions& config);

}  // namespace kvx
