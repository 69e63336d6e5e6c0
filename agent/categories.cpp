/*
 * Asks the user for category values and remembers which revision of each category was already
 * answered. ReadCustomDB fills config.savedRevisions, CategoryChanged compares that table with the
 * configured categories, and PromptCategories asks, keeps the values in the categories and updates
 * the table in memory. WriteCustomData then adds the values to a data file, and WriteCustomDB puts
 * the table back on disk. Both tables live in ConfigOptions and must be loaded before asking; the
 * next run knows of an answer only once WriteCustomDB has succeeded.
 */
#include "agent/categories.h"

#include "agent/build.h"
#include "agent/command_options.h"
#include "agent/config_options.h"
#include "agent/station_identity.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {

namespace {

bool IsBlankOrControl(char c) {
  // The cast keeps bytes above 0x7F out of the test: where char is signed, 0xE9 would be -23,
  // count as <= ' ' and be trimmed off an accented word.
  const unsigned char u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7F;
}

std::string TrimEntry(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

void ReadCustomDB(platform::Station& station, ConfigOptions& config) {
  uint8_t bootDrive = kBootDriveUnknown;
  if (!FindBootDrive(station, bootDrive)) {
    LogMessage("ReadCustomDB: unable to get boot drive");
    return;
  }
  const std::string path = StateFilePath(bootDrive, "kesta.cus");
  std::unique_ptr<platform::Stream> stream = station.files().Open(path, "rb");
  if (!stream) {
    LogMessage("ReadCustomDB: unable to open %s for read", path);
    return;
  }
  // Cleared only once the file is open, so a failed drive lookup or open leaves the table as it
  // was.
  config.savedRevisions.clear();
  // Each entry is 8 bytes, the id and then the revision. A 20-byte file gives two entries; the
  // read that meets the last 4 bytes does not return 1 and ends the loop.
  while (config.savedRevisions.size() < kMaxSavedRevisions) {
    uint8_t entry[kSavedRevisionSize];
    if (stream->Read(entry, kSavedRevisionSize, 1) != 1) {
      // A trailing partial entry is the end of the file, not an error.
      if (stream->Error()) LogMessage("ReadCustomDB: error reading file");
      break;
    }
    SavedRevision saved{GetLe32(entry), GetLe32(entry + 4)};
    LogMessage("ReadCustomDB: uniqueID = %ld, revision = %ld",
               static_cast<int32_t>(saved.uniqueId), static_cast<int32_t>(saved.revision));
    config.savedRevisions.push_back(saved);
  }
  LogMessage("ReadCustomDB: read %d saved revision table entries",
             static_cast<int>(config.savedRevisions.size()));
  stream->Close();
}

int WriteCustomDB(platform::Station& station, const ConfigOptions& config) {
  uint8_t bootDrive = kBootDriveUnknown;
  if (!FindBootDrive(station, bootDrive)) {
    LogMessage("WriteCustomDB: unable to get boot drive");
    return 0;
  }
  platform::Files& files = station.files();
  const std::string path = StateFilePath(bootDrive, "kesta.cus");
  // Written beside the old file and put in its place whole: a failed write keeps the saved
  // revisions, which would otherwise be asked for again.
  const std::string aside = StateFilePath(bootDrive, "kesta.$cu");
  // Windows refuses to delete a read-only file, hence the attributes first. Usually there is no
  // such file, so neither result is checked.
  files.SetFileAttributes(aside, platform::FILE_ATTRIBUTE_NORMAL);
  files.DeleteFile(aside);
  std::unique_ptr<platform::Stream> stream = files.Open(aside, "wb");
  if (!stream) {
    LogMessage("WriteCustomDB: unable to open %s for write", path);
    return 0;
  }
  int result = 1;
  for (const SavedRevision& saved : config.savedRevisions) {
    LogMessage("WriteCustomDB: writing uniqueID = %ld, revision = %ld",
               static_cast<int32_t>(saved.uniqueId), static_cast<int32_t>(saved.revision));
    uint8_t entry[kSavedRevisionSize];
    PutLe32(entry, saved.uniqueId);
    PutLe32(entry + 4, saved.revision);
    if (stream->Write(entry, kSavedRevisionSize, 1) != 1) {
      LogMessage("WriteCustomDB: error writing file");
      result = 0;
      break;
    }
  }
  // Buffered data may reach the disk only at the close, so a failed close counts as a failed
  // write.
  if (stream->Close() != 0) result = 0;
  if (result && platform::FileExists(files, path)) {
    // The saved file is read-only, which would make the replacing move fail. The attributes are
    // put back below whether the move succeeds or not.
    files.SetFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
  }
  if (!result || !files.MoveFileEx(aside, path, platform::MOVEFILE_REPLACE_EXISTING)) {
    if (result) LogMessage("WriteCustomDB: error writing file");
    files.DeleteFile(aside);
    if (platform::FileExists(files, path)) files.SetFileAttributes(path, kStateFileAttributes);
    return 0;
  }
  files.SetFileAttributes(path, kStateFileAttributes);
  return result;
}

void SaveRevision(ConfigOptions& config, int index) {
  const CategoryEntry& category = config.categories[static_cast<size_t>(index)];
  LogMessage("SaveRevision: uniqueID = %d, revision = %d", category.uniqueId,
             category.editRevision);
  bool found = false;
  for (SavedRevision& saved : config.savedRevisions) {
    if (saved.uniqueId == category.uniqueId) {
      saved.revision = category.editRevision;
      found = true;
    }
  }
  if (!found) {
    LogMessage("SaveRevision: not found, adding new entry");
    if (config.savedRevisions.size() < kMaxSavedRevisions)
      config.savedRevisions.push_back({category.uniqueId, category.editRevision});
  }
}

int CategoryChanged(const ConfigOptions& config, int index) {
  const CategoryEntry& category = config.categories[static_cast<size_t>(index)];
  // Only a higher edit revision asks again: saved 3 against 4 gives 1, saved 4 against 4 or 3
  // gives 0. An id without a row counts as changed.
  for (const SavedRevision& saved : config.savedRevisions)
    if (saved.uniqueId == category.uniqueId) return saved.revision < category.editRevision;
  return 1;
}

int AnyCategoryChanged(const ConfigOptions& config) {
  if (config.categories.empty()) return 0;
  // With distinct ids, fewer rows than categories means that one has no row: 2 rows for 3
  // categories return 1 without comparing. Otherwise the loop must still look, since rows may
  // belong to categories that are no longer configured.
  if (config.savedRevisions.size() < config.categories.size()) return 1;
  for (int i = 0; i < config.CategoryCount(); ++i)
    if (CategoryChanged(config, i)) return 1;
  return 0;
}

int AskCategory(platform::Ui& ui, CategoryEntry& category) {
  const std::string question = category.name + ": " + category.prompt;
  for (;;) {
    std::optional<std::string> answer = ui.Prompt(question);
    if (!answer) {
      category.value.clear();
      // Cancel is disabled for a mandatory entry, so this is the end of input.
      return category.mandatory ? -1 : 0;
    }
    // Cut first and trimmed after: three blanks and 47 letters are cut to 47 characters and end as
    // 44 letters.
    std::string text = TrimEntry(answer->substr(0, kCategoryValueMax));
    if (text.empty() && category.mandatory) {
      ui.MessageBox("Data Entry Is Required", kAgentCaption, platform::MB_OK);
      continue;
    }
    category.value = text;
    return 1;
  }
}

int PromptCategories(platform::Ui& ui, ConfigOptions& config, int allScheduled) {
  // A cancelled optional category returns 0 and has its revision saved too, so it is not asked
  // again until its edit revision rises or all categories are scheduled.
  for (int i = 0; i < config.CategoryCount(); ++i) {
    if (!allScheduled && !CategoryChanged(config, i)) continue;
    // A mandatory entry left without an answer is asked again next run.
    if (AskCategory(ui, config.categories[static_cast<size_t>(i)]) >= 0) SaveRevision(config, i);
  }
  for (CategoryEntry& category : config.categories)
    if (!category.value.empty()) category.value = platform::crt::ToUpper(category.value);
  return 1;
}

int WriteCustomData(platform::Files& files, const std::string& path,
                    const ConfigOptions& config) {
  InventoryFile file(files, path);
  if (!file.Open()) return 0;
  LogMessage("WriteCustomData: writing custom data to file %s", path);
  // A record that did not reach the disk fails the step, so the caller deletes the file
  // rather than sending a half-written one.
  int ok = 1;
  for (const CategoryEntry& category : config.categories) {
    if (category.value.empty()) continue;
    // The record holds one byte of the code: 0x0105 would be written as 5.
    if (!file.PutValue(kCustomPartId, 1, static_cast<uint8_t>(category.code & 0xFF),
                       category.value)) {
      ok = 0;
      break;
    }
  }
  if (!file.Close()) ok = 0;
  return ok;
}

}  // namespace kvx
