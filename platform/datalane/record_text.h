// Records in readable forms, for the datalane tool: JSON lines to load and dump, text and
// CSV to read. A record's JSON object names its table and its fields:
//   {"table":413,"Id":1,"Level":1,"Name":"Servers","@136":"01000000"}
// Integer fields are numbers, TEXT fields strings (bytes 128-255 as \u0080-\u00ff; a text
// with bytes after its end is {"hex":"..."}), BYTES fields hex strings, and bytes that no
// field covers "@<offset>":"<hex>". Loading starts from a zeroed record, so a dump loads back
// to the same bytes.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datalane/schema.h"

namespace platform::datalane {

struct LoadedRecord {
  uint32_t table = 0;
  std::vector<uint8_t> bytes;
};

// One JSON line; false with `error` for a line that is not a record of `schema`.
bool ParseRecordLine(const Schema& schema, std::string_view line, LoadedRecord& out,
                     std::string& error);

// The JSON line of a record (without the line end).
std::string RecordJson(const Table& table, std::span<const uint8_t> record);
// "  Name = value" lines of a record, the unnamed bytes that are not zero as hex.
std::string RecordText(const Table& table, std::span<const uint8_t> record);
// CSV: the header of a table (its fields and its unnamed ranges) and one row.
std::string CsvHeader(const Table& table);
std::string RecordCsv(const Table& table, std::span<const uint8_t> record);

}  // namespace platform::datalane
