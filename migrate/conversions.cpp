// The record conversions: the tables whose records change shape, the category-27 transfer,
// the program usage tables and the flag pass over table 402.
#include <array>
#include <vector>

#include "migrate/migrate_page.h"
#include "migrate/record.h"

namespace kvx {

using namespace platform::datalane;

namespace {

// Bytes a to b copied unchanged.
constexpr FieldMove Range(uint16_t a, uint16_t b) {
  // Both ends count: Range(60, 135) gives offset 60 on both sides and a width of 135 - 60 + 1 =
  // 76. The cast is needed because the arithmetic is done in int and the braces refuse the
  // narrowing.
  return {a, a, static_cast<uint16_t>(b - a + 1)};
}
// w bytes from source offset s to target offset t.
constexpr FieldMove Move(uint16_t t, uint16_t s, uint16_t w) { return {t, s, w}; }

}  // namespace

// clang-format off
const std::vector<FieldMap>& InventoryFieldMaps() {
  // The short moves come in groups that swap a 14-byte block: six bytes followed by eight become
  // eight followed by six. In table 420, source bytes 16 to 21 land at 24 to 29 and source bytes
  // 22 to 29 land at 16 to 23. Target bytes named by no move stay zero unless the mapped field
  // fills them, as at offset 16 in tables 417 and 405.
  static const std::vector<FieldMap> maps = {
      {302, 402, 212, 212, DL_INSERT, {Range(0, 211)}, MappedField::NameId, 204, 304, 305},
      {323, 420, 48, 48, DL_INSERT,
       {Range(0, 15), Move(16, 22, 4), Move(20, 26, 4), Move(24, 16, 4), Move(28, 20, 2),
        Move(30, 36, 4), Move(34, 40, 4), Move(38, 30, 4), Move(42, 34, 2), Range(44, 47)}},
      {317, 414, 136, 136, DL_INSERT,
       {Range(0, 31), Move(32, 38, 4), Move(36, 42, 4), Move(40, 32, 4), Move(44, 36, 2),
        Move(46, 52, 4), Move(50, 56, 4), Move(54, 46, 4), Move(58, 50, 2), Range(60, 135)}},
      {326, 423, 140, 140, DL_INSERT,
       {Range(0, 111), Move(112, 118, 4), Move(116, 122, 4), Move(120, 112, 4),
        Move(124, 116, 2), Move(126, 132, 4), Move(130, 136, 4), Move(134, 126, 4),
        Move(138, 130, 2)}},
      // Bytes 32 to 35 and the rest of the 220-byte field at 52 stay zero.
      {322, 419, 172, 328, DL_ADD,
       {Range(0, 31), Range(36, 51), Range(52, 115), Move(272, 122, 4), Move(276, 126, 4),
        Move(280, 116, 4), Move(284, 120, 2), Move(286, 136, 4), Move(290, 140, 4),
        Move(294, 130, 4), Move(298, 134, 2), Move(300, 150, 4), Move(304, 154, 4),
        Move(308, 144, 4), Move(312, 148, 2), Move(314, 164, 4), Move(318, 168, 4),
        Move(322, 158, 4), Move(326, 162, 2)}},
      {320, 417, 66, 66, DL_ADD,
       {Range(0, 15), Move(20, 26, 4), Move(24, 30, 4), Move(28, 20, 4), Move(32, 24, 2),
        Move(34, 40, 4), Move(38, 44, 4), Move(42, 34, 4), Move(46, 38, 2), Move(48, 54, 4),
        Move(52, 58, 4), Move(56, 48, 4), Move(60, 52, 2), Range(62, 65)},
       MappedField::NameId, 16, 304, 305},
      {332, 429, 60, 60, DL_INSERT,
       {Range(0, 31), Move(32, 38, 4), Move(36, 42, 4), Move(40, 32, 4), Move(44, 36, 2),
        Move(46, 52, 4), Move(50, 56, 4), Move(54, 46, 4), Move(58, 50, 2)}},
      {308, 405, 134, 134, DL_ADD, {Range(0, 15), Range(20, 133)}, MappedField::TypeId, 16, 304,
       305},
  };
  return maps;
}

const std::vector<FieldMap>& DistributionFieldMaps() {
  // In table 302 the record grows by ten bytes: the last four move from 381 to 391 and target
  // bytes 381 to 390 stay zero. In table 310 the length is unchanged, but bytes 254 to 477 are not
  // carried over.
  static const std::vector<FieldMap> maps = {
      {400, 302, 385, 395, DL_ADD, {Range(0, 380), Move(391, 381, 4)}},
      {402, 304, 326, 326, DL_ADD, {Range(0, 325)}},
      {408, 310, 478, 478, DL_ADD, {Range(0, 253)}},
  };
  return maps;
}

const std::vector<FieldMap>& MeteringFieldMaps() {
  // The moves also copy the identifier at offset 20; the type lookup then overwrites it, so the
  // source's number does not survive.
  static const std::vector<FieldMap> maps = {
      {409, 506, 42, 42, DL_INSERT, {Range(0, 41)}, MappedField::TypeId, 20, 403, 404},
      // Byte 66 stays zero.
      {415, 512, 110, 110, DL_INSERT, {Range(0, 65), Range(67, 109)}, MappedField::TypeId, 20,
       403, 404},
  };
  return maps;
}

const FieldMap& GlobalMeteringFieldMap() {
  // Unlike the local map for the same two tables, this one has no mapped field, so bytes 20 to 23
  // keep the source's identifier. It also stores with DL_ADD where the local map uses DL_INSERT.
  static const FieldMap map = {415, 512, 110, 110, DL_ADD, {Range(0, 65), Range(67, 109)}};
  return map;
}

// clang-format on

void CUpdateWiz4Page::ConvertTable(const FieldMap& map, uint32_t source, uint32_t target) {
  // An all-zero key on index 0 serves the whole walk; DL_FIRST and DL_NEXT set the position. An
  // empty table fails the first read, so nothing is written.
  const std::array<uint8_t, 4> key{};
  std::vector<uint8_t> in(static_cast<size_t>(map.sourceLength));
  std::vector<uint8_t> out(static_cast<size_t>(map.targetLength));
  for (int32_t rc = Op(source, map.source, DL_READ, DL_FIRST, 0, key, in); rc == DL_OK;
       rc = Op(source, map.source, DL_READ, DL_NEXT, 0, key, in)) {
    KeepSheetPainted();
    // The output buffer is reused for each record. Without clearing it, bytes that no move covers
    // would keep what the previous record left there.
    std::fill(out.begin(), out.end(), 0);
    for (const FieldMove& m : map.moves) MoveBytes(out, m.to, in, m.from, m.width);
    // A lookup that gives nothing leaves the field zero, never the source's own identifier.
    if (map.mapped == MappedField::NameId) {
      // The old identifier is read from the input record, and the new one is written after the
      // moves because a range may already have copied the old one to the same place.
      PutU32(out, map.mappedAt, MapNameId(source, map.nameTable, 201, GetU32(in, map.mappedAt)));
    } else if (map.mapped == MappedField::TypeId) {
      const std::optional<uint32_t> type =
          MapTypeId(source, map.typeTable, map.nameTable, GetU32(in, map.mappedAt));
      PutU32(out, map.mappedAt, type.value_or(0));
    }
    // The first failed store ends this table. Records already stored stay, and as no result is
    // returned, the caller goes on with its next table.
    if (Op(target, map.target, map.store, DL_CURRENT, 0, key, out) != DL_OK) return;
  }
}

void CUpdateWiz4Page::TransferCategory27() {
  std::array<uint8_t, 8> key{};
  // The key is two 32-bit numbers, 0 and 27, which match offsets 8 and 12 of the records.
  PutU32(key, 4, 27);
  std::vector<uint8_t> record(140);
  // Table 413 is not among the tables emptied for inventory, so just this group is removed. Each
  // pass looks the key up afresh and deletes what it finds, until no match is left.
  while (Op(targetConnection, 413, DL_READ, DL_EQUAL, 3, key, record) == DL_OK) {
    KeepSheetPainted();
    // Leaving the loop on a failed delete matters: the next lookup would find the same record
    // again and the loop would not end.
    if (Op(targetConnection, 413, DL_DELETE, DL_CURRENT, 3, key, record) != DL_OK) break;
  }
  // The records of key (0, 27), the same ones that were just deleted from the target, so a
  // second run replaces them instead of adding them again.
  const std::array<uint8_t, 48> nameKey{};
  const std::array<uint8_t, 4> noKey{};
  WalkFrom(inventoryConnection, 316, 3, key, record, [&] {
    // The walk starts at the group's key and stops at the first record outside the group, so the
    // rest of table 316 is not transferred.
    if (GetU32(record, 8) != 0 || GetU32(record, 12) != 27) return false;
    KeepSheetPainted();
    Op(targetConnection, 413, DL_ADD, DL_NEXT, 5, nameKey, record);
    std::array<uint8_t, 16> link{};
    // The link record in table 437 holds bytes 4 to 7 of the record as they stand after the add;
    // its other twelve bytes are zero. Table 437 must have been emptied before this, or the links
    // would be lost.
    PutU32(link, 8, GetU32(record, 4));
    Op(targetConnection, 437, DL_INSERT, DL_CURRENT, 1, std::span<const uint8_t>(noKey).first(0),
       link);
    return true;
  });
}

void CUpdateWiz4Page::ConvertProgramUsage() {
  // Each usage record names a source program (table 309); a record whose program is not in
  // the target is skipped. The programs do not change while the usage tables are converted.
  programIds_.clear();
  // Shared walk for both usage tables: it reads each record, resolves its program, and lets
  // `build` fill a zeroed output record. `programAt` is the offset of the program identifier, 12
  // in table 319 and 24 in table 324.
  auto convert = [&](uint32_t sourceTable, int32_t index, std::span<const uint8_t> key,
                     size_t length, size_t programAt, uint32_t targetTable, auto build) {
    std::vector<uint8_t> usage(length), out(length), program(160);
    const std::array<uint8_t, 4> noKey{};
    for (int32_t rc = Op(inventoryConnection, sourceTable, DL_READ, DL_FIRST, index, key, usage);
         rc == DL_OK;
         rc = Op(inventoryConnection, sourceTable, DL_READ, DL_NEXT, index, key, usage)) {
      KeepSheetPainted();
      const uint32_t sourceId = GetU32(usage, programAt);
      auto known = programIds_.find(sourceId);
      if (known == programIds_.end()) {
        std::array<uint8_t, 4> id{};
        PutU32(id, 0, sourceId);
        std::optional<uint32_t> found;
        if (Op(inventoryConnection, 309, DL_READ, DL_EQUAL, 1, id, program) == DL_OK) {
          found = FindProgramId(program);
        }
        // A program that was not found is stored too, as an empty optional, so further records
        // naming it are skipped without another search.
        known = programIds_.emplace(sourceId, found).first;
      }
      const std::optional<uint32_t> programId = known->second;
      if (!programId) continue;
      std::fill(out.begin(), out.end(), 0);
      build(usage, out, *programId);
      if (Op(targetConnection, targetTable, DL_INSERT, DL_CURRENT, 1,
             std::span<const uint8_t>(noKey).first(0), out) != DL_OK) {
        // This leaves the lambda, not the method: a failed insert ends one usage table, and the
        // other is still converted.
        return;
      }
    }
  };

  const std::array<uint8_t, 4> first{};
  convert(319, 1, first, 64, 12, 416,
          [&](std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t programId) {
            // Target bytes 0 to 7, 16 to 19 and 24 to 27 are not filled here and stay zero.
            MoveBytes(out, 8, in, 8, 4);
            PutU32(out, 12, programId);
            PutU32(out, 20, MapNameId(inventoryConnection, 304, 201, GetU32(in, 20)));
            static constexpr FieldMove kMoves[] = {
                Move(28, 34, 4), Move(32, 38, 4), Move(36, 28, 4), Move(40, 32, 2),
                Move(42, 48, 4), Move(46, 52, 4), Move(50, 42, 4), Move(54, 46, 2),
                Move(56, 56, 4), Move(60, 60, 4)};
            for (const FieldMove& m : kMoves) MoveBytes(out, m.to, in, m.from, m.width);
          });
  const std::array<uint8_t, 12> zeroKey{};
  convert(324, 5, zeroKey, 60, 24, 421,
          [&](std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t programId) {
            // Bytes 0 to 7 stay zero here as well. The program identifier at 24 is replaced, while
            // the four bytes at 28 keep their place before the two swapped blocks.
            MoveBytes(out, 8, in, 8, 16);
            PutU32(out, 24, programId);
            static constexpr FieldMove kMoves[] = {
                Move(28, 28, 4), Move(32, 38, 4), Move(36, 42, 4), Move(40, 32, 4), Move(44, 36, 2),
                Move(46, 52, 4), Move(50, 56, 4), Move(54, 46, 4), Move(58, 50, 2)};
            for (const FieldMove& m : kMoves) MoveBytes(out, m.to, in, m.from, m.width);
          });
}

void CUpdateWiz4Page::FlagPass402() {
  const std::array<uint8_t, 4> key{};
  std::vector<uint8_t> record(212);
  for (int32_t rc = Op(targetConnection, 402, DL_READ, DL_FIRST, 0, key, record); rc == DL_OK;
       rc = Op(targetConnection, 402, DL_READ, DL_NEXT, 0, key, record)) {
    KeepSheetPainted();
    // A record with 5, 0, 0 at offsets 192, 196 and 200 gets the flag; one with 5, 3, 0 is left
    // alone. The rewrite goes to the record just read, and its other bytes go back unchanged.
    if (GetU32(record, 192) != 0 && GetU32(record, 196) == 0 && GetU32(record, 200) == 0) {
      PutU32(record, 208, 1);
      Op(targetConnection, 402, DL_REWRITE, DL_CURRENT, 0, key, record);
    }
  }
}

}  // namespace kvx
