// The configuration file of a database: its schema in text. Each table has a number, a
// record length, optionally a name, named fields and indexes; an index is a list of key
// segments over the record's bytes.
//
//   ; comment (also #)
//   TABLE 201 238 Names
//   FIELD 4 U32 Id
//   FIELD 16 TEXT 210 Name
//   INDEX 1 4:U32
//   INDEX 4 8:U32 12:U32 16:TEXT:210
//
// Types: U8 U16 U32 I16 I32 (little-endian integers, compared as numbers), TEXT n (a text
// of n bytes ending at its first zero byte, compared byte by byte up to it) and BYTES n
// (compared byte by byte). Index 0 is the plain record order and is never declared.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::datalane {

enum class ValueType { U8, U16, U32, I16, I32, Text, Bytes };

struct Segment {
  uint32_t offset = 0, width = 0;
  ValueType type = ValueType::U32;
};

struct Index {
  uint32_t number = 0;
  std::vector<Segment> segments;
  uint32_t keyLength = 0;  // the sum of the segment widths
};

struct Field {
  std::string name;
  uint32_t offset = 0, width = 0;
  ValueType type = ValueType::U32;
};

struct Table {
  uint32_t number = 0;
  uint32_t length = 0;
  std::string name;
  std::vector<Field> fields;  // in offset order, never overlapping
  std::vector<Index> indexes;

  const Index* FindIndex(uint32_t number) const;
  const Field* FindField(std::string_view name) const;  // without regard to case
  // What must match between the schema and a data file made from it.
  std::string Signature() const;
};

struct Schema {
  std::vector<Table> tables;  // in file order
  const Table* Find(uint32_t number) const;
};

// Limits that keep a schema sane; a file beyond them is refused.
inline constexpr uint32_t kMaxRecordLength = 8192;
inline constexpr uint32_t kMaxKeyLength = 1024;
inline constexpr size_t kMaxTables = 4096;
inline constexpr size_t kMaxSegments = 32;
inline constexpr size_t kMaxSchemaBytes = 4 << 20;

// False with `error` ("line 12: ...") on the first fault.
bool ParseSchema(std::string_view text, Schema& out, std::string& error);

const char* TypeName(ValueType type);
bool IsInteger(ValueType type);

}  // namespace platform::datalane
