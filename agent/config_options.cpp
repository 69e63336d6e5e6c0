/*
 * Reads the agent's text configuration file into a ConfigOptions record and joins its category
 * flags with the command line's. LoadConfigOptions finds and opens the file, and ReadConfigStream
 * passes it line by line to ApplyConfigLine, which splits keyword from value for ApplyKeyword. The
 * order of lines matters: keywords that describe a system file or a category fill the entry opened
 * by the latest FILENAME or UserDefinedCategoryCode line. Unusable values and unknown keywords do
 * not fail the load; only a file that cannot be opened or read does.
 */
#include "agent/config_options.h"

#include <cstring>

#include "agent/command_options.h"
#include "framework/debug_log.h"
#include "platform/crt.h"
#include "platform/files.h"

namespace kvx {

namespace {

// Longer values are cut to these lengths, not refused.
constexpr size_t kPathTextMax = 259;
constexpr size_t kCategoryTextMax = 64;

// Blanks, tabs and control characters: everything below 33.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) < 33; }

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool Is(const std::string& upperKeyword, const char* name) {
  return platform::crt::CompareNoCase(upperKeyword, name) == 0;
}

// A frequency digit: exactly one character, 0 to `max`.
bool Digit(const std::string& value, int max, uint16_t& out) {
  // On a bad value `out` keeps what it had, and the callers rely on that instead of the result:
  // with a `max` of 7, "8" and "10" both leave the earlier frequency in place.
  if (value.size() != 1 || value[0] < '0' || value[0] > '0' + max) return false;
  out = static_cast<uint16_t>(value[0] - '0');
  return true;
}

bool AllDigits(const std::string& value) {
  for (char c : value)
    if (c < '0' || c > '9') return false;
  // An empty value has no wrong character, yet is no number either.
  return !value.empty();
}

// atoi: optional blanks and sign, the leading digits, 0 when none; kept to 32 bits.
uint32_t LeadingNumber(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  // Steps past the sign while testing it.
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  uint32_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    n = n * 10 + static_cast<uint32_t>(value[i] - '0');
  // Arithmetic wraps at 32 bits: "-1" gives 4294967295 and "4294967297" gives 1. "12ab" gives 12.
  return negative ? 0u - n : n;
}

// Adds to the list, so several FILEEXTENSIONS lines build it up together and repeated extensions
// stay.
void AddExtensions(ConfigOptions& config, const std::string& value) {
  std::string upper = platform::crt::ToUpper(value);
  size_t pos = 0;
  while (pos < upper.size()) {
    size_t blank = upper.find(' ', pos);
    if (blank == std::string::npos) blank = upper.size();
    // Two blanks in a row give an empty piece, which is dropped: "exe  dll" yields EXE and DLL.
    // Pieces over 255 characters, or beyond the 31st entry, are dropped without a message.
    if (blank > pos && blank - pos <= kExtensionMax && config.extensions.size() < kMaxExtensions)
      config.extensions.push_back(upper.substr(pos, blank - pos));
    pos = blank + 1;
  }
}

struct FlagKeyword {
  const char* name;
  Category category;
};
// Tried only after the named keywords in ApplyKeyword. The comparison ignores case, so names may
// be written here in any case.
constexpr FlagKeyword kFlagKeywords[] = {
    {"CollectSystem", kCatSystem},     {"CollectBIOS", kCatBios},
    {"CollectOperatingSystem", kCatOperatingSystem},
    {"CollectEnvironment", kCatEnvironment},
    {"CollectVideo", kCatVideo},       {"CollectNetwork", kCatNetwork},
    {"CollectMemory", kCatMemory},     {"CollectKeyboard", kCatKeyboard},
    {"CollectMouse", kCatMouse},       {"CollectPort", kCatPort},
    {"CollectCPU", kCatCpu},           {"CollectDiskDrive", kCatDiskDrive},
    {"CollectSCSI", kCatScsi},         {"CollectDMI", kCatDmi},
};

// The entries the filling keywords go to: the latest accepted FILENAME and
// UserDefinedCategoryCode. A refused one (table full, or a code with a non-digit) leaves
// the keywords after it without an entry.
struct LatestEntries {
  // Both point into the vectors of the ConfigOptions being filled. Growing a vector can move its
  // entries, so each pointer must be taken again after every push_back.
  SysFileEntry* file = nullptr;
  CategoryEntry* category = nullptr;
};

void ApplyKeyword(ConfigOptions& c, LatestEntries& latest, const std::string& keyword,
                  const std::string& value) {
  const std::string k = platform::crt::ToUpper(keyword);
  SysFileEntry* const file = latest.file;
  CategoryEntry* const cat = latest.category;

  if (Is(k, "COLLECTHARDWARE")) {
    // Can only switch collection on: a later COLLECTHARDWARE=NO does not undo an earlier YES. The
    // same holds for software, system files and custom categories.
    if (ConfigBoolean(value)) c.collectHardware = 1;
  } else if (Is(k, "HARDWAREFREQUENCY")) {
    Digit(value, 7, c.hardwareFrequency);
  } else if (Is(k, "CollectCustomCategoryInfo")) {
    if (ConfigBoolean(value)) c.collectCategories = 1;
  } else if (Is(k, "UserDefinedCategoryCollectionFrequency")) {
    Digit(value, 7, c.categoryFrequency);
  } else if (Is(k, "COLLECTSOFTWARE")) {
    if (ConfigBoolean(value)) c.collectSoftware = 1;
  } else if (Is(k, "SOFTWAREFREQUENCY")) {
    Digit(value, 7, c.softwareFrequency);
  } else if (Is(k, "FILEEXTENSIONS")) {
    AddExtensions(c, value);
  } else if (Is(k, "COLLECTSYSTEMFILES")) {
    if (ConfigBoolean(value)) c.collectSysFiles = 1;
  } else if (Is(k, "SYSTEMFILESFREQUENCY")) {
    Digit(value, 7, c.sysFilesFrequency);
  } else if (Is(k, "FILENAME")) {
    // Cleared before the size check, so that after a refused 33rd file its DIRECTORY line is
    // dropped and does not overwrite the 32nd entry.
    latest.file = nullptr;
    if (c.systemFiles.size() < kMaxSystemFiles) {
      SysFileEntry entry;
      entry.fileName = platform::crt::ToUpper(value.substr(0, kPathTextMax));
      c.systemFiles.push_back(entry);
      latest.file = &c.systemFiles.back();
    }
  } else if (Is(k, "DIRECTORYLOCATION")) {
    // 0 to 3 are the kSysFile values; any other text leaves the location at 0, the given
    // directory.
    if (file) Digit(value, 3, file->location);
  } else if (Is(k, "DIRECTORY")) {
    if (file) file->directory = platform::crt::ToUpper(value.substr(0, kPathTextMax));
  } else if (Is(k, "UserDefinedCategoryCode")) {
    latest.category = nullptr;
    // The code must be digits throughout, so "12a" opens no entry, while the unique id and the
    // edit revision below take the leading digits of such a value.
    if (AllDigits(value) && c.categories.size() < kMaxCategories) {
      CategoryEntry entry;
      entry.code = LeadingNumber(value);
      c.categories.push_back(entry);
      latest.category = &c.categories.back();
    }
  } else if (Is(k, "UserDefinedCategoryName")) {
    if (cat) cat->name = value.substr(0, kCategoryTextMax);
  } else if (Is(k, "UserDefinedCategoryPrompt")) {
    if (cat) cat->prompt = value.substr(0, kCategoryTextMax);
  } else if (Is(k, "MandatoryEntry")) {
    if (cat) cat->mandatory = ConfigBoolean(value) ? 1 : 0;
  } else if (Is(k, "UserDefinedCategoryUniqueID")) {
    if (cat) cat->uniqueId = LeadingNumber(value);
  } else if (Is(k, "UserDefinedCategoryEditRevision")) {
    if (cat) cat->editRevision = LeadingNumber(value);
  } else if (Is(k, "CollectNICAsID")) {
    c.useNic = ConfigBoolean(value) ? 1 : 0;
  } else {
    for (const FlagKeyword& f : kFlagKeywords) {
      if (Is(k, f.name)) {
        // Anything ConfigBoolean does not know as true switches the category off, a misspelt value
        // included. Without a line for it the category keeps its default of 1.
        c.collect[f.category] = ConfigBoolean(value) ? 1 : 0;
        return;
      }
    }
    LogMessage("ignoring keyword '%s'", k);
  }
}

// One line as read (end of line included or not).
void ApplyConfigLine(ConfigOptions& config, LatestEntries& latest, const std::string& line) {
  // The line ends at its first NUL, as a C string would.
  std::string_view text(line.data(), std::strlen(line.c_str()));
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return;
  // Splits at the first equals sign, so a value may contain more of them.
  const size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return;
  const std::string keyword = Trim(std::string_view(trimmed).substr(0, eq));
  const std::string value = Trim(std::string_view(trimmed).substr(eq + 1));
  // A keyword with an empty value changes nothing: "CollectBIOS=" leaves that flag as it was.
  if (keyword.empty() || value.empty()) return;
  ApplyKeyword(config, latest, keyword, value);
}

}  // namespace

bool ConfigBoolean(const std::string& value) {
  const std::string v = platform::crt::ToUpper(value);
  return v == "TRUE" || v == "YES" || v == "Y" || v == "1" || v == "ON";
}

std::string ConfigFilePath(const std::string& programPath, uint32_t fileServer) {
  const size_t slash = programPath.find_last_of('\\');
  std::string dir = slash == std::string::npos ? std::string() : programPath.substr(0, slash);
  // C:\KVX\A.EXE gives C:\KVX\CONFIG\INVWS.CFG. A program path without a backslash gives a path
  // relative to the current directory.
  std::string path = dir.empty() ? "CONFIG" : dir + "\\CONFIG";
  return path + (fileServer ? "\\INVFS.CFG" : "\\INVWS.CFG");
}

uint16_t ReadConfigStream(platform::Stream& stream, ConfigOptions& config) {
  // Starts empty for each stream, so filling keywords ahead of the first FILENAME or category code
  // have no effect.
  LatestEntries latest;
  std::string line;
  while (stream.Gets(line, kConfigLineMax + 1)) ApplyConfigLine(config, latest, line);
  // The loop ends on a read error as well as at the end of the file, and only this tells them
  // apart. Lines read before an error stay applied.
  return stream.Error() ? 1 : 0;
}

uint16_t LoadConfigOptions(platform::Files& files, const std::string& programPath,
                           uint32_t fileServer, ConfigOptions& config) {
  const std::string path = ConfigFilePath(programPath, fileServer);
  LogMessage("loading config file: '%s'\n", path);
  // A missing file is a normal case: `config` keeps its defaults and `loaded` stays as it was. The
  // record is not reset here, so the saved revisions read beforehand survive.
  if (!platform::FileExists(files, path)) return 0;
  std::unique_ptr<platform::Stream> stream = files.Open(path, "r");
  if (!stream) return 1;
  uint16_t result = ReadConfigStream(*stream, config);
  stream->Close();
  // Set only after a full read, so a record filled in part is not marked as loaded.
  if (result == 0) config.loaded = 1;
  return result;
}

CategorySelection MakeCategorySelection(const CommandOptions& options,
                                        const ConfigOptions& config) {
  // Indexed by category, giving the disabling option for each. The two orders differ because
  // kDisableNetcard has no category of its own: entry 5 is kDisableNet, whose own value is 6.
  static constexpr int kDisabling[kCategoryCount] = {
      kDisableSystem, kDisableBios,  kDisableOs,     kDisableEnv,   kDisableVideo,
      kDisableNet,    kDisableMem,   kDisableKeybrd, kDisableMouse, kDisablePort,
      kDisableCpu,    kDisableDrive, kDisableScsi,   kDisableDmi,
  };
  CategorySelection selection;
  for (int i = 0; i < kCategoryCount; ++i) {
    // The command line's and the file's answers are kept apart, and neither overrules the other
    // here.
    selection.disabled[i] = options.disable[kDisabling[i]] != 0;
    selection.configured[i] = config.collect[i] != 0;
  }
  selection.custom = options.custom != 0;
  return selection;
}

}  // namespace kvx
