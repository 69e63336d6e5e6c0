// The forms in which the dump tools print a data file, each a sink of the decoder that
// writes as the records come, so a file of any size is printed without being held.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "framework/data_file_decoder.h"
#include "platform/host_files.h"

namespace kvx {

// The line form: the header line, then one line per record (PART.INSTANCE.ATTRIBUTE=VALUE)
// or per entry; with `withContents` each line of a system file behind "| ".
class TextSink : public DecodeSink {
 public:
  TextSink(std::ostream& out, bool withContents) : out_(out), contents_(withContents) {}
  void Header(const FileHead& head) override;
  void Value(const ValueRecord& record) override;
  void Software(const SoftwareEntry& entry) override;
  void SystemFile(const SystemFileEntry& entry) override;
  void Contents(std::string_view piece) override;
  void SystemFileEnd() override;
  bool WantsContents() const override { return contents_; }

 private:
  std::ostream& out_;
  bool contents_;
  bool lineOpen_ = false;
};

// One JSON object: kind, version, station, mask, then "records" (with the names of parts and
// attributes beside their numbers) or "entries", and "error". `file` adds a "file" member,
// for an object of a list, which ends without a line feed.
class JsonSink : public DecodeSink {
 public:
  JsonSink(std::ostream& out, bool withContents, std::optional<std::string> file = {})
      : out_(out), contents_(withContents), file_(std::move(file)) {}
  void Header(const FileHead& head) override;
  void Value(const ValueRecord& record) override;
  void Software(const SoftwareEntry& entry) override;
  void SystemFile(const SystemFileEntry& entry) override;
  void Contents(std::string_view piece) override;
  void SystemFileEnd() override;
  void End(const DecodeStatus& status) override;
  bool WantsContents() const override { return contents_; }

 private:
  void Open();
  void Item();
  std::ostream& out_;
  bool contents_;
  std::optional<std::string> file_;
  bool opened_ = false, listed_ = false, items_ = false;
};

// The readable form: records grouped by part and instance with the names of parts and
// attributes, software entries grouped by folder, system files with their places.
class ReadableSink : public DecodeSink {
 public:
  ReadableSink(std::ostream& out, bool withContents) : out_(out), contents_(withContents) {}
  void Header(const FileHead& head) override;
  void Value(const ValueRecord& record) override;
  void Software(const SoftwareEntry& entry) override;
  void SystemFile(const SystemFileEntry& entry) override;
  void Contents(std::string_view piece) override;
  void SystemFileEnd() override;
  void End(const DecodeStatus& status) override;
  bool WantsContents() const override { return contents_; }

 private:
  std::ostream& out_;
  bool contents_;
  DataFileKind kind_ = DataFileKind::Unknown;
  int part_ = -1, instance_ = -1;
  std::string directory_;
  bool haveDirectory_ = false;
  uint64_t entries_ = 0;
  bool lineOpen_ = false;  // a line of a system file's contents is being printed
  bool carriageReturn_ = false;  // held back: it may end its line
};

// One line for the whole file: its kind, station and what it holds.
class SummarySink : public DecodeSink {
 public:
  explicit SummarySink(std::ostream& out) : out_(out) {}
  void Header(const FileHead& head) override { head_ = head; }
  void Value(const ValueRecord& record) override;
  void Software(const SoftwareEntry& entry) override;
  void SystemFile(const SystemFileEntry& entry) override;
  void End(const DecodeStatus& status) override;
  bool WantsContents() const override { return false; }

 private:
  std::ostream& out_;
  std::optional<FileHead> head_;
  uint64_t count_ = 0;
  std::set<uint8_t> parts_;
  std::set<std::string> folders_;
  std::string names_;
};

// A JSON string of 8-bit bytes: each byte outside 32-126 as \u00HH, its Latin-1 code point.
void WriteJsonString(std::ostream& out, std::string_view bytes);

// The categories of a collect mask by name: "Station, CPU, Net, ..., DMI".
std::string MaskCategories(uint64_t mask);

// A data file on the host (or standard input, "-"), read in pieces.
class HostFileSource : public ByteSource {
 public:
  bool Open(const std::string& path) { return file_.Open(path); }
  size_t Read(uint8_t* out, size_t n) override { return file_.Read(out, n); }
  bool Rewind() override { return file_.Rewind(); }
  std::optional<uint64_t> Size() const override { return file_.Size(); }
  bool Failed() const override { return file_.Failed(); }
  uint64_t Skip(uint64_t n) override { return file_.Skip(n); }

 private:
  platform::HostFileReader file_;
};

// The options the dump tools share: --software and --sysfiles (into `forced`), --help and
// --version (the usage or the version printed to `out`, after which the tool ends with 0).
enum ToolOption { kOptionOther, kOptionTaken, kOptionDone, kOptionConflict };
ToolOption SharedToolOption(const std::string& arg, DataFileKind& forced, const char* usage,
                            const char* version, std::ostream& out);

// The kind a data file's name says: .?SW software, .?SF system files; Unknown otherwise.
DataFileKind KindFromName(const std::string& path);
// A name with the extension of a data file: .NHW, .MSW, .SDH and so on.
bool IsDataFileName(const std::string& name);

}  // namespace kvx
