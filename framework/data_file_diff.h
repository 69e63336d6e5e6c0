// What changed between two data files of one kind from the same station: the records of two
// hardware files part by part, or the entries of two software or two system files files.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "framework/data_file_decoder.h"

namespace kvx {

// A data file as the comparison keeps it: all of it, except that a system file's contents
// beyond kKeptContents bytes are kept as their size and a checksum only.
struct ComparedFile {
  std::string name;  // as the user gave it
  FileHead head;
  DecodeStatus status;
  std::vector<ValueRecord> values;
  std::vector<SoftwareEntry> software;
  struct SystemFile {
    SystemFileEntry entry;  // its contents, when kept
    bool kept = true;
    uint64_t checksum = 0;  // of the whole contents
  };
  std::vector<SystemFile> systemFiles;
};
constexpr size_t kKeptContents = 4 << 20;

// Reads a data file for the comparison; its status says whether it decoded.
ComparedFile ReadComparedFile(ByteSource& in, const std::string& name, DataFileKind hint);

struct Change {
  enum Kind { kAdded, kRemoved, kChanged } kind;
  // Records: the part, instance and attribute; the values before and after.
  uint8_t part = 0, instance = 0, attribute = 0;
  // Entries: the folder, name and (system files) location; before and after, each described
  // ("42 bytes, 1998-03-02 08:15:00").
  std::string directory, name;
  uint8_t location = 0;
  std::string before, after;
  // A changed system file: the lines that left ("- ...") and came ("+ ..."), or one line
  // saying why they are not shown.
  std::vector<std::string> lines;
};

struct FileDiff {
  DataFileKind kind = DataFileKind::Unknown;
  std::vector<Change> changes;  // by part, instance and attribute; entries by folder and name
  size_t added = 0, removed = 0, changed = 0;
};

// The changes from `before` to `after`; both must be of the same kind and decoded.
FileDiff CompareFiles(const ComparedFile& before, const ComparedFile& after);

// The change report as text, part by part (or folder by folder), with the names of parts and
// attributes, and a last line counting the changes.
void WriteDiffText(std::ostream& out, const ComparedFile& before, const ComparedFile& after,
                   const FileDiff& diff);
// The same as one JSON object.
void WriteDiffJson(std::ostream& out, const ComparedFile& before, const ComparedFile& after,
                   const FileDiff& diff);

}  // namespace kvx
