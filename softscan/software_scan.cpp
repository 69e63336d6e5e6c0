// The drive walk is the agent's hottest loop: per entry it reads only the name and the
// attributes the listing already has, and asks for size and time of matching files only.
#include "softscan/software_scan.h"

#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/station.h"
#include "platform/ui.h"

namespace kvx {

namespace {

// Runs in two layers: StartScan sets up one scan, and ReadDir calls itself for each subdirectory
// it meets. StartScan resets the counters, fixes the extension list and, unless the mode is
// view-only, opens the data file and writes its header before any drive is walked. ReadDir then
// counts entries, tests names with MatchesExtension and passes matches to WriteRecord. The layers
// share state through members: out_ is valid only while StartScan holds the stream, and
// writeError_ keeps a failure until the next StartScan.
constexpr size_t kMaxScanExtensions = 32;
constexpr char kAllFiles[] = "*.*";
constexpr const char* kDot = ".";
constexpr const char* kDotDot = "..";
constexpr const char* kBackslash = "\\";
constexpr const char* kScanningDrive = "Scanning Drive: %s";
// A search pattern fits a path of 260 bytes with its terminator, as the walk's buffers do:
// the walk never goes deeper than a path can reach.
constexpr size_t kMaxPath = 260;

// Only ASCII letters change; bytes above 127 pass through as they are, in comparisons and in the
// written records alike.
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12. Bits above the low 16
// are dropped, so callers check or split larger values first.
void PutU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutUpper(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(Upper(c));
}

}  // namespace

SoftwareScan::SoftwareScan(platform::Station& station, ReportSink& sink)
    : station_(station), sink_(sink) {}

bool SoftwareScan::MatchesExtension(std::string_view name,
                                    const std::vector<std::string>& extensions) {
  // The first dot counts, not the last: "setup.old.exe" is compared as "old.exe" and does not
  // match EXE.
  size_t dot = name.find('.');
  for (const std::string& ext : extensions) {
    if (ext == "*") return true;
    if (dot != std::string_view::npos && EqualNoCase(ext, name.substr(dot + 1))) return true;
  }
  return false;
}

int SoftwareScan::StartScan(uint32_t* filesScanned, uint32_t* filesFound,
                            std::string_view stationId, const std::string& dataFilePath,
                            const std::vector<std::string>& extensions, int showMode) {
  writeError_ = 0;
  showMode_ = showMode;
  filesScanned_ = 0;
  filesFound_ = 0;
  dataFilePath_ = dataFilePath;

  extensions_.clear();
  for (const std::string& ext : extensions) {
    // An empty entry ends the list: {"EXE", "", "DLL"} keeps EXE alone, and an empty first entry
    // brings in the defaults below.
    if (ext.empty() || extensions_.size() == kMaxScanExtensions) break;
    extensions_.push_back(ext);
  }
  if (extensions_.empty()) extensions_ = {"EXE", "COM", "BAT"};
  LogMessage("Extensions to be collected:");
  for (const std::string& ext : extensions_) LogMessage("..........................%s", ext);

  if (showMode_ == 1 || showMode_ == 3) {
    bool first = true;
    for (const std::string& ext : extensions_) {
      sink_.AddLine(
          "%s*.%s",
          first ? "Searching for files of type.........." : "                                     ",
          ext);
      first = false;
    }
  }

  const bool viewOnly = showMode_ == 3;
  platform::Files& files = station_.files();
  std::unique_ptr<platform::Stream> stream;
  int result = 0;
  // View-only mode leaves this true without a stream, so the drives are still walked and counted.
  bool ready = true;
  if (!viewOnly) {
    stream = files.Open(dataFilePath_, "ab");
    if (!stream) {
      ready = false;
    } else {
      stream->SetUnbuffered();
      std::string header = BuildFileHeader(stationId, 0);
      if (stream->Write(header.data(), header.size(), 1) != 1) {
        writeError_ = 1;
        ready = false;
      }
    }
  }

  if (ready) {
    // A borrowed pointer: the local stream owns the file, so out_ is cleared again before the
    // stream is closed.
    out_ = stream.get();
    for (const std::string& root : files.GetLogicalDriveStrings()) {
      if (files.GetDriveType(root) != platform::DRIVE_FIXED) continue;
      sink_.AddLine(kScanningDrive, root);
      ReadDir(root);
    }
    station_.ui().Progress("");
    out_ = nullptr;
    result = 1;
  }

  if (stream) stream->Close();
  if (filesScanned) *filesScanned = filesScanned_;
  if (filesFound) *filesFound = filesFound_;
  return result;
}

void SoftwareScan::ReadDir(const std::string& directory) {
  // Plain concatenation, which is why the directory must end in a backslash: "C:\" gives "C:\*.*".
  std::string pattern = directory + kAllFiles;
  platform::Files& files = station_.files();
  std::unique_ptr<platform::FindHandle> find = files.FindFirstFile(pattern);
  // A directory that cannot be listed is logged and skipped; the walk goes on with its siblings.
  if (!find) {
    LogMessage("ReadDir: FindFirstFile failed for %s", pattern);
    return;
  }
  platform::Ui& ui = station_.ui();
  // The files so far first, so that a line cut to the terminal's width keeps the count.
  ui.Progress(std::to_string(filesScanned_) + " files  " + directory);
  platform::Clock& clock = station_.clock();
  const bool viewOnly = showMode_ == 3;
  do {
    const std::string& name = find->Name();
    if (find->Attributes() & platform::FILE_ATTRIBUTE_DIRECTORY) {
      // Following either of these two entries would make the recursion circle through the same
      // directories.
      if (name != kDot && name != kDotDot) {
        // The sum is the length of the next level's pattern, which must stay below 260 to leave
        // room for the terminator. Under "C:\" a name of 252 characters gives 3 + 252 + 1 + 3 =
        // 259 and is entered; one of 253 is not.
        if (directory.size() + name.size() + 1 + (sizeof kAllFiles - 1) >= kMaxPath) {
          LogMessage("no memory to recurse into dir '%s%s'", directory, name);
        } else {
          std::string sub;
          sub.reserve(directory.size() + name.size() + 1);
          sub.append(directory).append(name).append(kBackslash);
          ReadDir(sub);
        }
      }
    } else {
      ++filesScanned_;
      if (MatchesExtension(name, extensions_)) {
        ++filesFound_;
        if (!viewOnly) {
          uint64_t size = find->Size();
          uint16_t date = 0, time = 0;
          if (!platform::FileTimeToDosDateTime(clock.FileTimeToLocalFileTime(find->LastWriteTime()),
                                               date, time)) {
            date = 0;
            time = 0;
          }
          if (!WriteRecord(directory, name, size, date, time)) {
            writeError_ = 1;
            LogMessage("error writing file detail");
            // Leaves this directory's listing only; the levels above carry on, and StartScan still
            // returns 1, so WriteError() is what reports the lost record.
            break;
          }
        }
      }
    }
    ui.DispatchPending();
  } while (find->Next());
}

// The record goes out as one write, so a failing write never leaves half a record.
bool SoftwareScan::WriteRecord(const std::string& directory, const std::string& name, uint64_t size,
                               uint16_t date, uint16_t time) {
  // Both lengths are stored in 16 bits. ReadDir is public, and out_ is null unless a writing scan
  // is running.
  if (!out_ || name.size() > 0xFFFF || directory.size() > 0xFFFF) return false;
  std::string record;
  // The fixed part is 20 bytes: two lengths (4), size (4), date and time (4) and the eight closing
  // zeros.
  record.reserve(20 + name.size() + directory.size());
  PutU16(record, static_cast<uint32_t>(name.size()));
  PutUpper(record, name);
  PutU16(record, static_cast<uint32_t>(directory.size()));
  PutUpper(record, directory);
  const uint32_t low = static_cast<uint32_t>(size);
  // The size goes out as two halves, low one first: 100000 is 0x186A0, written as 86A0h and then
  // 0001h, so the bytes are A0 86 01 00.
  PutU16(record, low & 0xFFFF);
  PutU16(record, low >> 16);
  PutU16(record, date);
  PutU16(record, time);
  record.append(8, '\0');
  return out_->Write(record.data(), record.size(), 1) == 1;
}

}  // namespace kvx
