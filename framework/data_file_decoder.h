// Decoding of the inventory data files for plndump: the 120-byte header, then the value
// records of a hardware or DMI hardware file, or the entries of a software or system files
// file. Works on bytes; never reads past the input, and stops at the first bad record.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvx {

enum class DataFileKind {
  Unknown,      // decide from the header and the records
  Hardware,     // value records, any mask but the DMI one
  DmiHardware,  // value records, the DMI mask
  Software,
  SystemFiles,
  NoEntries,  // mask 0 and nothing behind the header: software or system files
};

const char* DataFileKindName(DataFileKind kind);

struct ValueRecord {
  uint8_t partId = 0, instance = 0, attribute = 0;
  std::string value;
};

struct SoftwareEntry {
  std::string name, directory;
  uint32_t size = 0;
  uint16_t date = 0, time = 0;  // FAT date and time
};

struct SystemFileEntry {
  uint8_t location = 0;
  std::string name, directory;
  uint16_t date = 0, time = 0;
  uint32_t size = 0;
  std::string contents;
};

struct DecodedFile {
  DataFileKind kind = DataFileKind::Unknown;
  bool haveHeader = false;
  uint8_t version = 0;
  std::array<uint8_t, 12> station{};
  uint64_t mask = 0;
  std::vector<ValueRecord> values;
  std::vector<SoftwareEntry> software;
  std::vector<SystemFileEntry> systemFiles;
  bool ok = true;
  size_t errorOffset = 0;  // where the bad record or the cut begins
  std::string error;       // empty when ok
  size_t reached = 0;      // how far decoding got into the bad record
};

// `hint` forces the kind of a file whose mask is 0 (Software or SystemFiles); Unknown lets
// the records decide, preferring the kind that decodes to the end.
DecodedFile DecodeDataFile(std::span<const uint8_t> data,
                           DataFileKind hint = DataFileKind::Unknown);

// The text form: "PLN version=1 station=... mask=0x..." and one line per record or entry.
// Bytes below 32, above 126 and (in values and the identifier) the backslash are \xHH.
std::string RenderText(const DecodedFile& file, bool withContents);
// The same content as one JSON object; the error, when there is one, included.
std::string RenderJson(const DecodedFile& file, bool withContents);
// "error at offset N: ..." for a file that did not decode.
std::string ErrorText(const DecodedFile& file);

// Appends the bytes as a JSON string; a byte below 32 or above 126 is its Latin-1 code point.
void AppendJsonString(std::string& out, std::string_view bytes);
// Escapes bytes below 32 and above 126 as \xHH; with `escapeBackslash` the backslash too.
std::string EscapeBytes(std::string_view bytes, bool escapeBackslash);
// "1998-03-15" and "10:30:00" from the FAT date and time, as stored.
std::string FatDateText(uint16_t date);
std::string FatTimeText(uint16_t time);

}  // namespace kvx
