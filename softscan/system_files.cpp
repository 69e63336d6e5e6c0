// Captures whole copies of the listed system files. Every piece is appended with the data
// file opened and closed around it, and the contents are copied in chunks with neither file
// held open between them.
#include "softscan/system_files.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/clock.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/station.h"
#include "platform/system.h"

namespace kvx {

namespace {

// Collect appends a file header and then, for each listed file it can find, an entry header
// followed by the contents. The path comes from the locator if one was given, otherwise from
// Locate, and is only a proposal until IsFile confirms it. WriteEntryHeader and CopyContents both
// write through AppendCommitted, so the data file grows strictly in call order and no stream is
// kept between calls. The size read once in Collect ties header and contents together.
constexpr size_t kChunkSize = 16384;
constexpr size_t kWindowsDirMax = 80;
constexpr size_t kMaxPath = 260;

void PutU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// An empty directory gives the bare name, which then resolves against the current directory. A
// backslash already at the end is not doubled, so "C:\" and "config.sys" give "C:\config.sys".
std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '\\') return directory + name;
  return directory + "\\" + name;
}

// Appends `data` to the data file, commits it to disk and closes the file; false when any
// step fails.
bool AppendCommitted(platform::Files& files, const std::string& dataFilePath, const char* data,
                     size_t size) {
  std::unique_ptr<platform::Stream> out = files.Open(dataFilePath, "ab");
  if (!out) return false;
  // With an item size of 1 the result is a byte count, so a short write shows up as a mismatch.
  bool ok = out->Write(data, 1, size) == size;
  // The call stands to the left of && so that it runs even after a failed write; the same holds
  // for Close, which must happen on every path.
  ok = out->Flush() == 0 && ok;
  ok = out->Close() == 0 && ok;
  return ok;
}

// Any path with a drive letter or a leading backslash counts, including "C:name" and "\name",
// which still depend on a current directory or drive. What matters to the caller is that such a
// name is not joined to another directory.
bool IsAbsolute(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || (!path.empty() && path[0] == '\\');
}

// A plain file at `path`: wildcards name no file, and a directory is not one.
bool IsFile(platform::Files& files, const std::string& path) {
  if (path.empty() || path.find_first_of("*?") != std::string::npos) return false;
  // No attributes means that nothing was found at the path, which gives the same answer as a
  // directory: false.
  std::optional<uint32_t> attributes = files.GetFileAttributes(path);
  return attributes && !(*attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

// The next directory of a PATH value, as the standard path search takes them: separators at
// the front skipped, double quotes removed (a quoted part may hold a ';'). False at the end,
// and at an element that is empty once its quotes are gone, which ends that search too.
bool NextPathDirectory(std::string_view& rest, std::string& directory) {
  directory.clear();
  while (!rest.empty() && rest.front() == ';') rest.remove_prefix(1);
  while (!rest.empty() && rest.front() != ';') {
    const char c = rest.front();
    rest.remove_prefix(1);
    if (c != '"') {
      directory += c;
      continue;
    }
    while (!rest.empty() && rest.front() != '"') {
      directory += rest.front();
      rest.remove_prefix(1);
    }
    // Steps over the closing quote. When it is missing, the quoted part has run to the end of the
    // value and nothing is left to remove.
    if (!rest.empty()) rest.remove_prefix(1);
  }
  return !directory.empty();
}

}  // namespace

bool SearchEnvironmentPath(platform::Station& station, const std::string& name, std::string& found) {
  platform::Files& files = station.files();
  std::string current = IsAbsolute(name) ? name : JoinPath(files.GetCurrentDirectory(), name);
  if (IsFile(files, current)) {
    found = current;
    return true;
  }
  // A name with its own drive or root is tried only as given; PATH is not consulted.
  if (IsAbsolute(name)) return false;
  std::optional<std::string> search = station.system().GetEnvironmentVariable("PATH");
  // The view points into `search`, which therefore has to stay alive and unchanged throughout the
  // loop.
  std::string_view rest = search ? std::string_view(*search) : std::string_view();
  std::string directory;
  while (NextPathDirectory(rest, directory)) {
    const char last = directory.back();
    // A bare drive such as "C:" gets no backslash, so the candidate stays relative to that drive's
    // current directory.
    if (last != '\\' && last != '/' && last != ':') directory += '\\';
    // An overlong candidate is passed over, and the search continues with the next directory.
    if (directory.size() + name.size() > kMaxPath) continue;
    std::string candidate = directory + name;
    if (IsFile(files, candidate)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

SystemFiles::SystemFiles(platform::Station& station, ReportSink& sink, SystemFileLocator locator)
    : station_(station), sink_(sink), locator_(locator) {}

std::vector<SystemFileItem> SystemFiles::DefaultList() {
  return {
      {SystemFileItem::kBootRoot, "autoexec.bat", ""},
      {SystemFileItem::kBootRoot, "config.sys", ""},
      {SystemFileItem::kWindowsDirectory, "win.ini", ""},
      {SystemFileItem::kWindowsDirectory, "system.ini", ""},
  };
}

int SystemFiles::Collect(std::string_view stationId, const std::string& dataFilePath,
                         const std::vector<SystemFileItem>& configured, int showMode) {
  error_ = kErrorNone;
  showMode_ = showMode;
  dataFilePath_ = dataFilePath;
  const std::vector<SystemFileItem> list =
      (!configured.empty() && !configured.front().name.empty()) ? configured : DefaultList();

  const bool viewOnly = showMode_ == 3;
  if (!viewOnly) {
    const std::string header = BuildFileHeader(stationId, 0);
    // The file header is committed before any lookup, so it is there even when none of the listed
    // files exists.
    if (!AppendCommitted(station_.files(), dataFilePath_, header.data(), header.size())) {
      error_ = kErrorWrite;
      return 0;
    }
  }
  if (viewOnly) return 1;

  const bool show = showMode_ == 1 || showMode_ == 3;
  platform::Files& files = station_.files();
  for (const SystemFileItem& entry : list) {
    // An entry without a name ends the list; entries after it are not looked at.
    if (entry.name.empty()) break;
    if (show) sink_.AddLine("Looking for file.....................%s", entry.name);
    std::string path, where;
    if (locator_) {
      // Only the path is filled in. If the locator leaves it empty, IsFile below rejects it and
      // the entry is skipped.
      locator_(station_, entry, path);
    } else {
      Locate(entry, path, where);
      if (show) sink_.AddLine("Searching for file %s in %s", entry.name, where);
    }
    if (!IsFile(files, path)) continue;

    // IsFile has already ruled out wildcards, so this finds the one file itself; the handle serves
    // only to read its size and time.
    std::unique_ptr<platform::FindHandle> status = files.FindFirstFile(path);
    if (!status) continue;  // gone since it was found
    // This one value goes into the entry header and also sets how many bytes CopyContents copies,
    // so the two cannot disagree.
    const uint32_t size = static_cast<uint32_t>(status->Size());
    uint16_t date = 0, time = 0;
    if (!platform::FileTimeToDosDateTime(
            station_.clock().FileTimeToLocalFileTime(status->LastWriteTime()), date, time)) {
      date = 0;
      time = 0;
    }
    status.reset();

    if (!WriteEntryHeader(entry, path, date, time, size)) {
      error_ = kErrorWrite;
      return 0;
    }
    if (show) sink_.AddLine("Storing file %s", entry.name);
    if (!CopyContents(path, size)) {
      // CopyContents returns only true or false, so a source that cannot be opened or read is
      // reported as a write error too.
      if (error_ == kErrorNone) error_ = kErrorWrite;
      return 0;
    }
  }
  return 1;
}

// Sets `path` in every case without promising that the file exists; Collect checks that. `where`
// is only text for the report.
void SystemFiles::Locate(const SystemFileItem& entry, std::string& path, std::string& where) {
  // Shared by the plain case and the fallbacks: the path is built the same way, and the flag
  // changes only the wording shown.
  auto givenDirectory = [&](bool defaultText) {
    path = JoinPath(entry.directory, entry.name);
    if (defaultText)
      where = "default file path";
    else
      where = Format("specified directory (%s)",
                     entry.directory.empty() ? std::string("none specified") : entry.directory);
  };

  switch (entry.location) {
    case SystemFileItem::kGivenDirectory:
      givenDirectory(false);
      return;

    case SystemFileItem::kBootRoot: {
      std::optional<platform::OsVersionInfo> version = station_.system().GetVersionEx();
      if (!version) {
        givenDirectory(true);
        return;
      }
      const bool nt = version->platformId == platform::VER_PLATFORM_WIN32_NT;
      // The two Windows families keep the boot location under different keys and value names.
      std::optional<std::string> boot =
          nt ? platform::QueryString(station_.registry(), platform::Hive::LocalMachine,
                                     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                     "SystemRoot", kMaxPath)
             : platform::QueryString(station_.registry(), platform::Hive::LocalMachine,
                                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup",
                                     "BootDir", kMaxPath);
      if (!boot || boot->empty()) {
        // Without a boot drive there is no root to look in.
        givenDirectory(true);
        return;
      }
      // Only the drive letter is used: "C:\WINNT" leads to "C:\autoexec.bat".
      const char letter = (*boot)[0];
      path = std::string(1, letter) + ":\\" + entry.name;
      where = Format("root directory (%c:\\)", letter);
      return;
    }

    case SystemFileItem::kSearchPath:
      where = "search path";
      // SearchEnvironmentPath sets its result only on success, so after a failed search the
      // entry's own directory is the last place tried.
      if (!SearchEnvironmentPath(station_, entry.name, path)) path = JoinPath(entry.directory, entry.name);
      return;

    case SystemFileItem::kWindowsDirectory: {
      std::string windows = station_.system().GetWindowsDirectory();
      // A directory of 79 characters is accepted; one of 80 is treated as empty, which leaves the
      // bare file name as the path.
      if (windows.size() >= kWindowsDirMax) windows.clear();  // the call does not fit
      path = JoinPath(windows, entry.name);
      where = Format("Windows directory (%s)", windows);
      return;
    }

    default:
      givenDirectory(true);
      return;
  }
}

bool SystemFiles::WriteEntryHeader(const SystemFileItem& entry, const std::string& path,
                                   uint16_t date, uint16_t time, uint32_t size) {
  const std::string upper = platform::crt::ToUpper(path);
  // The backslash stays with the directory: "c:\windows\win.ini" becomes "C:\WINDOWS\" (11
  // characters) and "WIN.INI" (7).
  const size_t split = upper.rfind('\\');
  const std::string directory = split == std::string::npos ? "" : upper.substr(0, split + 1);
  const std::string name = split == std::string::npos ? upper : upper.substr(split + 1);
  if (name.size() > 0xFFFF || directory.size() > 0xFFFF) return false;

  std::string header;
  // The fixed part is 14 bytes: location and zero byte (2), two lengths (4), date and time (4) and
  // size (4).
  header.reserve(14 + name.size() + directory.size());
  header.push_back(static_cast<char>(entry.location & 0xFF));
  header.push_back('\0');
  PutU16(header, static_cast<uint32_t>(name.size()));
  header += name;
  PutU16(header, static_cast<uint32_t>(directory.size()));
  header += directory;
  // Date and time come before the size here, while SoftwareScan::WriteRecord puts the size first;
  // the two layouts are not interchangeable.
  PutU16(header, date);
  PutU16(header, time);
  PutU16(header, size & 0xFFFF);
  PutU16(header, size >> 16);
  return AppendCommitted(station_.files(), dataFilePath_, header.data(), header.size());
}

// Copies exactly the `size` bytes the entry header announced: a file that changes while it
// is copied fails the copy instead of leaving an entry the reader cannot step over.
bool SystemFiles::CopyContents(const std::string& path, uint32_t size) {
  platform::Files& files = station_.files();
  std::vector<char> buffer(kChunkSize);
  int64_t position = 0;
  uint32_t remaining = size;
  // An empty file skips the loop and succeeds without being opened. A file of 40000 bytes takes
  // three full rounds: 16384, 16384 and 7232.
  while (remaining > 0) {
    std::unique_ptr<platform::Stream> source = files.Open(path, "rb");
    if (!source) return false;
    // The source is reopened each round and so starts at its beginning again; `position` brings it
    // back to where the last chunk ended.
    if (source->Seek(position, SEEK_SET) != 0) return false;
    const size_t want = std::min<size_t>(kChunkSize, remaining);
    const size_t got = source->Read(buffer.data(), 1, want);
    const bool readError = source->Error();
    source->Close();
    // Reading nothing while bytes are still owed means that the file has shrunk. If it has grown,
    // the extra bytes are ignored, because `want` never exceeds `remaining`.
    if (readError || got == 0) return false;
    position += static_cast<int64_t>(got);

    if (!AppendCommitted(files, dataFilePath_, buffer.data(), got)) return false;
    // Counting by `got` rather than `want` lets a short read pass: the next round picks up the
    // rest.
    remaining -= static_cast<uint32_t>(got);
  }
  return true;
}

}  // namespace kvx
