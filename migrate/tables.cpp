// The migration's table helpers: emptying, copying and merging tables, and mapping the
// identifiers of names and types into the Corvessa database.
#include <array>
#include <vector>

#include "migrate/migrate_page.h"
#include "migrate/record.h"

namespace kvx {

using namespace platform::datalane;

namespace {

// The copy buffers hold any record of these databases.
constexpr size_t kCopyBuffer = 5000;
// The lengths size the record buffers here, and Op passes a buffer's size on as the record length,
// so each must match its table's record.
constexpr int32_t kCodeLength = 274, kNameLength = 238, kTypeLength = 238;
// A key's size is the sum of its parts: 4 + 4 + 220 = 228 for a name, 210 + 4 + 4 + 4 = 222 for a
// type.
constexpr size_t kNameKey = 228, kTypeKey = 222;

}  // namespace

// The key and record lengths are taken from the spans, so a caller sets them by the size of the
// buffers it passes.
int32_t CUpdateWiz4Page::Op(uint32_t connection, uint32_t table, int32_t operation, int32_t mode,
                            int32_t index, std::span<const uint8_t> key,
                            std::span<uint8_t> record) {
  return db_.DBOperationEx(connection, table, operation, mode, index,
                           static_cast<int32_t>(key.size()), static_cast<int32_t>(record.size()),
                           key, record);
}

void CUpdateWiz4Page::ProgressStep(StatusProduct product, int32_t total) {
  ++progressCount;
  ShowStatus(StatusKind::Migrating, product, total, static_cast<int32_t>(progressCount));
}

// The results of the purge and the pack are not looked at; the loop then deletes whatever is left.
// Each round asks for the first record again, because the one before it is gone, and the first
// code other than DL_OK ends it.
void CUpdateWiz4Page::EmptyTable(uint32_t connection, uint32_t table, int32_t recordLength) {
  db_.DBPurgeTableEx(connection, table);
  db_.DBPackAndReindexTableEx(connection, table);
  std::vector<uint8_t> key(4, 0), record(static_cast<size_t>(recordLength), 0);
  while (Op(connection, table, DL_DELETE, DL_FIRST, 0, key, record) == DL_OK) {
    KeepSheetPainted();
  }
}

void CUpdateWiz4Page::EmptyTables(uint32_t connection,
                                  std::span<const std::pair<uint32_t, int32_t>> tables,
                                  std::optional<StatusProduct> product) {
  const int32_t total = static_cast<int32_t>(tables.size());
  for (int32_t i = 0; i < total; ++i) {
    if (product) ShowStatus(StatusKind::Emptying, *product, total, i + 1);
    EmptyTable(connection, tables[static_cast<size_t>(i)].first,
               tables[static_cast<size_t>(i)].second);
  }
}

// Walks the source by position and adds each record to the target, cut to recordLength bytes.
// recordLength must not exceed kCopyBuffer, since `stored` is a window on `out`. A read or an add
// that does not return DL_OK ends the copy without a report.
void CUpdateWiz4Page::CopyTable(uint32_t source, uint32_t sourceTable, uint32_t target,
                                uint32_t targetTable, int32_t recordLength) {
  const std::array<uint8_t, 4> key{};
  std::vector<uint8_t> in(kCopyBuffer, 0);
  // Only the first recordLength bytes are ever written, so the rest stays zero.
  std::vector<uint8_t> out(kCopyBuffer, 0);
  const std::span<uint8_t> stored(out.data(), static_cast<size_t>(recordLength));
  for (int32_t rc = Op(source, sourceTable, DL_READ, DL_FIRST, 0, key, in); rc == DL_OK;
       rc = Op(source, sourceTable, DL_READ, DL_NEXT, 0, key, in)) {
    KeepSheetPainted();
    MoveBytes(stored, 0, in, 0, stored.size());
    if (Op(target, targetTable, DL_ADD, DL_CURRENT, 0, key, stored) != DL_OK) return;
  }
}

// A source record replaces the target record that has the same code, so on a clash the source
// wins. Codes are compared after the renumbering below.
void CUpdateWiz4Page::MergeCodeTable(uint32_t source, uint32_t sourceTable, StatusProduct product) {
  std::array<uint8_t, 4> key{};
  std::vector<uint8_t> code(kCodeLength), found(kCodeLength);
  for (int32_t rc = Op(source, sourceTable, DL_READ, DL_FIRST, 1, key, code); rc == DL_OK;
       rc = Op(source, sourceTable, DL_READ, DL_NEXT, 1, key, code)) {
    KeepSheetPainted();
    uint32_t value = GetU32(code, 16);
    if (product == StatusProduct::Distribution) {
      // Distribution data has two codes renumbered, in the key and in the stored record alike: 44
      // is looked up and stored as 60, 50 as 61.
      if (value == 44) value = 60;
      if (value == 50) value = 61;
    }
    std::array<uint8_t, 4> codeKey{};
    PutU32(codeKey, 0, value);
    const int32_t read = Op(targetConnection, 200, DL_READ, DL_EQUAL, 3, codeKey, found);
    if (read == DL_OK) {
      // DL_CURRENT refers to the record that the read above has just found, so no other operation
      // on this table may come between them.
      Op(targetConnection, 200, DL_DELETE, DL_CURRENT, 3, codeKey, found);
    } else if (read != DL_KEY_NOT_FOUND) {
      // Neither found nor plainly absent: the record is skipped and the target is left as it was.
      continue;
    }
    std::vector<uint8_t> copy = code;
    PutU32(copy, 16, value);
    Op(targetConnection, 200, DL_INSERT, DL_CURRENT, 3, codeKey, copy);
  }
}

// Finds the target's identifier for a source name, inserting the name when the target lacks it.
// Results are remembered by source, source table and identifier; the target table is not part of
// that key, so one source table must go with one target table. 0 means that there is no mapping.
uint32_t CUpdateWiz4Page::MapNameId(uint32_t source, uint32_t sourceNameTable,
                                    uint32_t targetNameTable, uint32_t identifier) {
  const Lookup lookup{source, sourceNameTable, identifier};
  if (auto known = nameIds_.find(lookup); known != nameIds_.end()) return known->second;
  std::array<uint8_t, 4> id{};
  PutU32(id, 0, identifier);
  std::vector<uint8_t> name(kNameLength);
  if (Op(source, sourceNameTable, DL_READ, DL_EQUAL, 1, id, name) != DL_OK) {
    return nameIds_[lookup] = 0;
  }

  std::vector<uint8_t> key(kNameKey, 0), found(kNameLength);
  PutU32(key, 0, GetU32(name, 8));
  PutU32(key, 4, GetU32(name, 12));
  // The text fills bytes 8 to 227, the rest of the 228-byte key.
  PutText(key, 8, 220, TextAt(name, 16, 220));
  if (Op(targetConnection, targetNameTable, DL_READ, DL_EQUAL, 4, key, found) == DL_OK) {
    return nameIds_[lookup] = GetU32(found, 4);
  }
  std::vector<uint8_t> stored(kNameLength, 0);
  PutU32(stored, 8, GetU32(name, 8));
  PutU32(stored, 12, GetU32(name, 12));
  PutText(stored, 16, 220, TextAt(name, 16, 220));
  if (Op(targetConnection, targetNameTable, DL_INSERT, DL_CURRENT, 4, key, stored) != DL_OK) {
    // A failed insert is not remembered, so the next call for this name tries again; a name
    // missing from the source is remembered as 0.
    return 0;
  }
  // Offset 4 was zero before the insert; the identifier is read back from the same buffer
  // afterwards.
  return nameIds_[lookup] = GetU32(stored, 4);
}

std::optional<uint32_t> CUpdateWiz4Page::MapTypeId(uint32_t source, uint32_t sourceTypeTable,
                                                   uint32_t sourceNameTable, uint32_t identifier) {
  const Lookup lookup{source, sourceTypeTable, identifier};
  if (auto known = typeIds_.find(lookup); known != typeIds_.end()) return known->second;
  std::array<uint8_t, 4> id{};
  PutU32(id, 0, identifier);
  std::vector<uint8_t> type(kTypeLength);
  if (Op(source, sourceTypeTable, DL_READ, DL_EQUAL, 1, id, type) != DL_OK) {
    return typeIds_[lookup] = std::nullopt;
  }
  const uint32_t reference = GetU32(type, 226);
  // The name is mapped first because its target identifier is part of the type's key. No reference
  // and a name that could not be mapped both give 0.
  const uint32_t nameId = reference != 0 ? MapNameId(source, sourceNameTable, 201, reference) : 0;

  std::vector<uint8_t> key(kTypeKey, 0), found(kTypeLength);
  MoveBytes(key, 0, type, 16, 210);
  PutU32(key, 210, GetU32(type, 8));
  PutU32(key, 214, GetU32(type, 12));
  PutU32(key, 218, nameId);
  if (Op(targetConnection, 202, DL_READ, DL_EQUAL, 4, key, found) == DL_OK) {
    return typeIds_[lookup] = GetU32(found, 4);
  }
  // The record must carry the target's name identifier before it is stored, as the source's means
  // nothing there.
  PutU32(type, 226, nameId);
  if (Op(targetConnection, 202, DL_INSERT, DL_CURRENT, 4, key, type) != DL_OK) return std::nullopt;
  return typeIds_[lookup] = GetU32(type, 4);
}

}  // namespace kvx
