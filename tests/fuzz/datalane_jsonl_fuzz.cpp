// The JSON-lines loader of the datalane tool on arbitrary lines: a line it accepts is a
// whole record of its table, and that record's dump loads back to the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/datalane/record_text.h"
#include "platform/datalane/schema.h"

using namespace platform::datalane;

namespace {

const Schema& TestSchema() {
  static Schema schema = [] {
    Schema s;
    std::string error;
    ParseSchema(
        "TABLE 10 40 Items\nFIELD 4 U32 Id\nFIELD 8 TEXT 16 Name\nFIELD 24 I32 Balance\n"
        "FIELD 28 U16 Flags\nFIELD 30 I16 Delta\nFIELD 32 BYTES 4 Code\nFIELD 36 U8 Small\n"
        "INDEX 1 4:U32\nTABLE 20 12\n",
        s, error);
    return s;
  }();
  return schema;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Schema& schema = TestSchema();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // One input holds several lines, as a file does.
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    LoadedRecord record;
    std::string error;
    if (!ParseRecordLine(schema, line, record, error)) {
      if (error.empty()) __builtin_trap();
      continue;
    }
    const Table* table = schema.Find(record.table);
    if (!table || record.bytes.size() != table->length) __builtin_trap();
    LoadedRecord again;
    if (!ParseRecordLine(schema, RecordJson(*table, record.bytes), again, error) ||
        again.bytes != record.bytes) {
      __builtin_trap();
    }
    (void)RecordText(*table, record.bytes);
    (void)RecordCsv(*table, record.bytes);
  }
  return 0;
}
