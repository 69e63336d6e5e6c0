// The schema reader of the database library on arbitrary bytes. What it accepts must be a
// schema the library can build its tables from: fields and key segments inside the record,
// fields in order without overlap, keys within their limit.
#include <cstdint>
#include <string_view>

#include "platform/datalane/schema.h"

using namespace platform::datalane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Schema schema;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!ParseSchema(text, schema, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (schema.tables.empty() || schema.tables.size() > kMaxTables) __builtin_trap();
  for (const Table& t : schema.tables) {
    if (t.length == 0 || t.length > kMaxRecordLength || schema.Find(t.number) != &t) __builtin_trap();
    uint32_t end = 0;
    for (const Field& f : t.fields) {
      if (f.offset < end || f.width == 0 || f.offset + f.width > t.length) __builtin_trap();
      end = f.offset + f.width;
    }
    for (const Index& i : t.indexes) {
      uint32_t key = 0;
      if (i.number == 0 || t.FindIndex(i.number) != &i) __builtin_trap();
      for (const Segment& s : i.segments) {
        if (s.width == 0 || s.offset + s.width > t.length) __builtin_trap();
        key += s.width;
      }
      if (key != i.keyLength || key > kMaxKeyLength) __builtin_trap();
    }
    (void)t.Signature();
  }
  return 0;
}
