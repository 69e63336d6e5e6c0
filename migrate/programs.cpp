// The merge of the inventory's program catalogue: each program found on the stations is
// matched against the programs, categories, manufacturers and file types that the Corvessa
// database holds already, and only what is new is stored.
#include <array>
#include <optional>
#include <vector>

#include "migrate/migrate_page.h"
#include "migrate/record.h"
#include "platform/crt.h"

namespace kvx {

using namespace platform::datalane;

namespace {

// Source table 338, programs found on stations.
constexpr size_t kProgramLength = 280;
constexpr size_t kId = 4, kName = 8, kNameWidth = 128, kMaker = 136, kMakerWidth = 64,
                 kCategory = 200, kValue = 204, kVersion = 208, kVersionWidth = 64, kFlags = 272;
// Target table 406: the name and version fields are 64 bytes.
constexpr size_t kTargetText = 64;

// A text as it will be stored in a field of `width` bytes: cut to leave room for its zero.
std::string_view Fitted(std::string_view text, size_t width) {
  // At width 64 a 63-character text stays whole and a 64-character one loses its last character.
  // PutText cuts the same way, so a fitted text compares equal to its stored copy.
  return text.substr(0, text.size() < width ? text.size() : width - 1);
}

// The 72-byte key of index 4 of table 410: eight zero bytes, then the manufacturer's name.
std::array<uint8_t, 72> ManufacturerKey(std::string_view name) {
  std::array<uint8_t, 72> key{};
  PutText(key, 8, 64, name);
  return key;
}

// The (id, name) pairs of a whole source table read by index 1.
template <typename Read>
void LoadList(std::vector<std::pair<uint32_t, std::string>>& list, size_t length, size_t idAt,
              size_t nameAt, size_t nameWidth, Read read) {
  list.clear();
  std::vector<uint8_t> record(length);
  for (int32_t rc = read(DL_FIRST, record); rc == DL_OK; rc = read(DL_NEXT, record)) {
    list.emplace_back(GetU32(record, idAt), std::string(TextAt(record, nameAt, nameWidth)));
  }
}

}  // namespace

// Loads both source lists first, because MapCategoryNumber and MapManufacturerId search them for
// the programs that follow. Each program is then checked against the target, given its target
// category and manufacturer, stored in table 406 and followed by its files. When the manufacturer
// or the program record cannot be stored, that program is dropped and the loop goes on.
void CUpdateWiz4Page::ProgramMerge() {
  const std::array<uint8_t, 4> key{};
  auto reader = [&](uint32_t table) {
    return [this, table, &key](int32_t mode, std::span<uint8_t> record) {
      const int32_t rc = Op(inventoryConnection, table, DL_READ, mode, 1, key, record);
      if (rc == DL_OK) KeepSheetPainted();
      return rc;
    };
  };
  LoadList(categoryList, 192, 16, 24, 168, reader(342));
  LoadList(manufacturerList, 564, 4, 16, 128, reader(341));

  std::vector<uint8_t> program(kProgramLength);
  for (int32_t rc = Op(inventoryConnection, 338, DL_READ, DL_FIRST, 1, key, program); rc == DL_OK;
       rc = Op(inventoryConnection, 338, DL_READ, DL_NEXT, 1, key, program)) {
    KeepSheetPainted();
    // The bit of value 2 must be set: flags of 6 pass, flags of 5 are skipped.
    if ((GetU32(program, kFlags) & 2) == 0) continue;
    // This call also turns the name in `program` to upper case, and the record stored below takes
    // its name from there, so it has to come first.
    if (FindExistingProgram(program)) continue;
    const uint32_t category = MapCategoryNumber(program);
    uint32_t manufacturer = 0;
    if (!MapManufacturerId(program, manufacturer)) continue;

    std::vector<uint8_t> stored(160, 0);
    PutText(stored, 8, kTargetText, TextAt(program, kName, kNameWidth));
    PutU32(stored, 72, category);
    PutU32(stored, 76, manufacturer);
    PutU32(stored, 80, GetU32(program, kValue));
    PutText(stored, 88, kTargetText, TextAt(program, kVersion, kVersionWidth));
    PutU32(stored, 156, GetU32(program, kFlags));
    if (Op(targetConnection, 406, DL_INSERT, DL_CURRENT, 1, std::span(key).first(0), stored) !=
        DL_OK) {
      continue;
    }
    // The insert fills in the new record's id at offset 4, which the file records need as their
    // link to the program.
    CopyProgramFiles(program, GetU32(stored, 4));
  }
}

// Walks the target's programs of this name and reports a match when the version is equal, the
// category is not zero and table 410 holds the manufacturer's name. Name and version are cut
// before comparing, since the target's 64-byte fields hold no more.
bool CUpdateWiz4Page::FindExistingProgram(std::span<uint8_t> program) {
  UpperCaseText(program, kName, kNameWidth);
  const std::string_view name = Fitted(TextAt(program, kName, kNameWidth), kTargetText);
  const std::string_view version = Fitted(TextAt(program, kVersion, kVersionWidth), kTargetText);
  const std::array<uint8_t, 72> makerKey = ManufacturerKey(TextAt(program, kMaker, kMakerWidth));
  std::array<uint8_t, 64> key{};
  PutText(key, 0, kTargetText, name);
  std::vector<uint8_t> existing(160), maker(496);
  bool exists = false;
  std::optional<bool> makerStored;  // read at the first program of the name; it cannot change
  WalkFrom(targetConnection, 406, 4, key, existing, [&] {
    // Records of one name lie together in index 4, so the first other name ends the walk. This
    // also covers an absent name, where the walk starts at the next one.
    if (TextAt(existing, 8, kTargetText) != name) return false;
    KeepSheetPainted();
    const bool versionsEqual = TextAt(existing, 88, kTargetText) == version;
    if (!makerStored) {
      makerStored = Op(targetConnection, 410, DL_READ, DL_EQUAL, 4, makerKey, maker) == DL_OK;
    }
    if (*makerStored && GetU32(existing, 72) != 0 && versionsEqual) {
      exists = true;
      return false;
    }
    return true;
  });
  return exists;
}

// Translates the source's category id through its name into the target's number. An id missing
// from the list is returned unchanged, and a category that cannot be stored gives 0.
uint32_t CUpdateWiz4Page::MapCategoryNumber(std::span<const uint8_t> program) {
  const uint32_t id = GetU32(program, kCategory);
  const std::string* name = nullptr;
  for (const auto& [listed, text] : categoryList) {
    if (listed == id) {
      name = &text;
      break;
    }
  }
  if (!name) return id;
  // The level-1 categories in number order: the one of that name, or one more than the last.
  const std::string_view wanted = Fitted(*name, 48);
  std::array<uint8_t, 12> key{};
  PutU32(key, 0, 1);
  std::vector<uint8_t> category(140);
  uint32_t last = 0;
  std::optional<uint32_t> number;
  WalkFrom(targetConnection, 413, 4, key, category, [&] {
    if (GetU32(category, 8) != 1 || GetU32(category, 12) != 0) return false;
    KeepSheetPainted();
    if (platform::crt::EqualNoCase(TextAt(category, 24, 48), wanted)) {
      number = GetU32(category, 16);
      return false;
    }
    last = GetU32(category, 16);
    return true;
  });
  if (number) return *number;
  std::vector<uint8_t> stored(140, 0);
  PutU32(stored, 8, 1);
  // Without a match the walk has passed through level 1, so `last` holds its highest number: after
  // 7 the new one is 8, and with no categories yet it is 1.
  PutU32(stored, 16, last + 1);
  PutText(stored, 24, 48, wanted);
  if (Op(targetConnection, 413, DL_INSERT, DL_CURRENT, 4, key, stored) != DL_OK) return 0;
  return GetU32(stored, 16);
}

// A name in the source's list brings the source record's fields across, over an existing target
// record or as a new one. A name outside it is looked up in the target and, if not found, stored
// with the name alone. On false `manufacturerId` is untouched and the caller skips the program.
bool CUpdateWiz4Page::MapManufacturerId(std::span<const uint8_t> program,
                                        uint32_t& manufacturerId) {
  const std::string_view name = TextAt(program, kMaker, kMakerWidth);
  const std::array<uint8_t, 72> key = ManufacturerKey(name);
  std::vector<uint8_t> record(496);
  const std::pair<uint32_t, std::string>* listed = nullptr;
  for (const auto& entry : manufacturerList) {
    if (platform::crt::EqualNoCase(entry.second, name)) {
      listed = &entry;
      break;
    }
  }

  if (!listed) {
    if (Op(targetConnection, 410, DL_READ, DL_EQUAL, 4, key, record) == DL_OK) {
      manufacturerId = GetU32(record, 4);
      return true;
    }
    std::fill(record.begin(), record.end(), 0);
    PutText(record, 16, 64, name);
    if (Op(targetConnection, 410, DL_INSERT, DL_CURRENT, 1, std::span(key).first(0), record) !=
        DL_OK) {
      return false;
    }
    manufacturerId = GetU32(record, 4);
    return true;
  }

  std::array<uint8_t, 4> id{};
  PutU32(id, 0, listed->first);
  std::vector<uint8_t> source(564);
  if (Op(inventoryConnection, 341, DL_READ, DL_EQUAL, 1, id, source) != DL_OK) return false;
  const int32_t read = Op(targetConnection, 410, DL_READ, DL_EQUAL, 4, key, record);
  if (read == DL_KEY_NOT_FOUND) {
    // Bytes that no line below sets, the id at 4 among them, start at zero in a new record; an
    // existing record keeps its own.
    std::fill(record.begin(), record.end(), 0);
  } else if (read != DL_OK) {
    return false;
  }
  PutU32(record, 8, GetU32(source, 8));
  PutU32(record, 12, GetU32(source, 12));
  // (target, width, source, width) of each text.
  static constexpr uint16_t kTexts[][4] = {
      {16, 64, 16, 128},  {80, 100, 144, 100}, {180, 64, 244, 64},
      {244, 64, 308, 64}, {308, 20, 372, 20},  {328, 50, 392, 50},
      {378, 30, 442, 30}, {408, 30, 472, 30},  {442, 50, 506, 58}};
  // Longer source fields are cut: the 128-byte name keeps at most 63 characters and the last text,
  // 58 bytes wide, at most 49.
  for (const auto& t : kTexts) PutText(record, t[0], t[1], TextAt(source, t[2], t[3]));
  PutU32(record, 438, GetU32(source, 502));
  PutU32(record, 492, 0);
  const int32_t operation = read == DL_OK ? DL_REWRITE : DL_INSERT;
  if (Op(targetConnection, 410, operation, DL_CURRENT, 4, key, record) != DL_OK) return false;
  manufacturerId = GetU32(record, 4);
  return true;
}

void CUpdateWiz4Page::CopyProgramFiles(std::span<const uint8_t> program, uint32_t programId) {
  const uint32_t sourceId = GetU32(program, kId);
  std::array<uint8_t, 4> key{};
  PutU32(key, 0, sourceId);
  std::vector<uint8_t> file(64), type(238), found(238);
  WalkFrom(inventoryConnection, 339, 2, key, file, [&] {
    // Index 2 groups the files by source program, so another id ends the walk. In this lambda true
    // means go on to the next file, which is also how a file whose type cannot be read or stored
    // is passed over.
    if (GetU32(file, 8) != sourceId) return false;
    KeepSheetPainted();
    std::array<uint8_t, 4> typeKey{};
    PutU32(typeKey, 0, GetU32(file, 12));
    if (Op(inventoryConnection, 340, DL_READ, DL_EQUAL, 1, typeKey, type) != DL_OK) return true;
    const std::string_view text = TextAt(type, 16, 210);
    std::array<uint8_t, 222> textKey{};
    PutText(textKey, 0, 210, text);
    uint32_t typeId;
    // File types are matched by their text, because the source's id does not apply in the target.
    // A type added for one file is found here by the next file with the same text.
    if (Op(targetConnection, 202, DL_READ, DL_EQUAL, 4, textKey, found) == DL_OK) {
      typeId = GetU32(found, 4);
    } else {
      std::vector<uint8_t> stored(238, 0);
      PutU32(stored, 8, GetU32(type, 8));
      PutU32(stored, 12, GetU32(type, 12));
      PutText(stored, 16, 210, text);
      MoveBytes(stored, 234, type, 234, 4);
      if (Op(targetConnection, 202, DL_INSERT, DL_EQUAL, 1, std::span(typeKey).first(0), stored) !=
          DL_OK) {
        return true;
      }
      typeId = GetU32(stored, 4);
    }
    std::vector<uint8_t> stored(64, 0);
    PutU32(stored, 8, programId);
    PutU32(stored, 12, typeId);
    MoveBytes(stored, 16, file, 16, 48);
    Op(targetConnection, 407, DL_INSERT, DL_CURRENT, 1, std::span(typeKey).first(0), stored);
    return true;
  });
}

// Gives the target id of the first program with the same name and version, or nothing when there
// is none; category and manufacturer play no part. The name is changed to upper case in the
// caller's record, which matches how ProgramMerge stores names.
std::optional<uint32_t> CUpdateWiz4Page::FindProgramId(std::span<uint8_t> program) {
  // Source table 309: the name in the 80 bytes at 8, the version in the 72 at 88.
  UpperCaseText(program, 8, 80);
  const std::string_view name = Fitted(TextAt(program, 8, 80), kTargetText);
  const std::string_view version = Fitted(TextAt(program, 88, 72), kTargetText);
  std::array<uint8_t, 64> key{};
  PutText(key, 0, kTargetText, name);
  std::vector<uint8_t> existing(160);
  std::optional<uint32_t> id;
  WalkFrom(targetConnection, 406, 4, key, existing, [&] {
    if (TextAt(existing, 8, kTargetText) != name) return false;
    KeepSheetPainted();
    if (TextAt(existing, 88, kTargetText) == version) {
      id = GetU32(existing, 4);
      return false;
    }
    return true;
  });
  return id;
}

}  // namespace kvx
