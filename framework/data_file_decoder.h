// Decoding of the inventory data files for the dump tools: the 120-byte header, then the
// value records of a hardware or DMI hardware file, or the entries of a software or system
// files file. The decoder reads its input as a stream, in pieces, and hands each record to a
// sink as it decodes it, so a file of any size takes little memory; it never reads past the
// input and stops at the first bad record.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  std::string contents;  // empty in what a sink receives: the contents come in pieces
};

struct FileHead {
  DataFileKind kind = DataFileKind::Unknown;
  uint8_t version = 0;
  std::array<uint8_t, 12> station{};
  uint64_t mask = 0;
};

// How a decode ended.
struct DecodeStatus {
  bool haveHeader = false;
  bool ok = true;
  size_t errorOffset = 0;  // where the bad record or the cut begins
  std::string error;       // empty when ok
  size_t reached = 0;      // how far decoding got into the bad record
};

// The bytes of a data file. Read gives up to `n` bytes and 0 at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t Read(uint8_t* out, size_t n) = 0;
  // Starts again at the first byte (a file whose kind is guessed is read twice); false when
  // the source cannot.
  virtual bool Rewind() = 0;
  // The whole size when known: an entry that the rest of the file cannot hold is then refused
  // before any of it reaches the sink.
  virtual std::optional<uint64_t> Size() const = 0;
  // A read failed (as opposed to the end of the input).
  virtual bool Failed() const { return false; }
  // Passes over `n` bytes; returns how many there were. By default they are read.
  virtual uint64_t Skip(uint64_t n);
};

class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> data) : data_(data) {}
  size_t Read(uint8_t* out, size_t n) override;
  uint64_t Skip(uint64_t n) override;
  bool Rewind() override {
    at_ = 0;
    return true;
  }
  std::optional<uint64_t> Size() const override { return data_.size(); }

 private:
  std::span<const uint8_t> data_;
  size_t at_ = 0;
};

// What the decoder finds, in file order. A system file entry comes first without its
// contents, then its contents in pieces, then SystemFileEnd.
class DecodeSink {
 public:
  virtual ~DecodeSink() = default;
  virtual void Header(const FileHead& head) { (void)head; }
  virtual void Value(const ValueRecord& record) { (void)record; }
  virtual void Software(const SoftwareEntry& entry) { (void)entry; }
  virtual void SystemFile(const SystemFileEntry& entry) { (void)entry; }
  virtual void Contents(std::string_view piece) { (void)piece; }
  virtual void SystemFileEnd() {}
  // False when the sink does nothing with the contents: the decoder then passes over them
  // where the size of the input shows that they are there.
  virtual bool WantsContents() const { return true; }
  // The last call: how the decode ended.
  virtual void End(const DecodeStatus& status) { (void)status; }
};

// Decodes `in` into `sink`. `hint` forces the kind of a file whose mask is 0 (Software or
// SystemFiles); Unknown lets the records decide, preferring the kind that decodes to the end
// (the input is then read once for each kind and rewound).
DecodeStatus DecodeStream(ByteSource& in, DataFileKind hint, DecodeSink& sink);

// A whole decoded file in memory, for tests and small files.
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
  size_t errorOffset = 0;
  std::string error;
  size_t reached = 0;
};

DecodedFile DecodeDataFile(std::span<const uint8_t> data,
                           DataFileKind hint = DataFileKind::Unknown);

// The text form: "PLN version=1 station=... mask=0x..." and one line per record or entry.
// Bytes below 32, above 126 and (in values and the identifier) the backslash are \xHH.
std::string RenderText(const DecodedFile& file, bool withContents);
// The same content as one JSON object, with the names of parts and attributes beside their
// numbers; the error, when there is one, included.
std::string RenderJson(const DecodedFile& file, bool withContents);
// "error at offset N: ..." for a file that did not decode.
std::string ErrorText(const DecodeStatus& status);
std::string ErrorText(const DecodedFile& file);

// Appends the bytes as a JSON string; a byte below 32 or above 126 is its Latin-1 code point.
void AppendJsonString(std::string& out, std::string_view bytes);
// Escapes bytes below 32 and above 126 as \xHH; with `escapeBackslash` the backslash too.
std::string EscapeBytes(std::string_view bytes, bool escapeBackslash);
// "1998-03-15" and "10:30:00" from the FAT date and time, as stored.
std::string FatDateText(uint16_t date);
std::string FatTimeText(uint16_t time);
// The station identifier of the header as text, escaped as in the text form.
std::string StationText(const FileHead& head);
// "0x0000000000FFA0FF".
std::string MaskText(uint64_t mask);

}  // namespace kvx
