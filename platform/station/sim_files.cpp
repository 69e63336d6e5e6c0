// Files and drives of a simulated station: drives/<LETTER>/ folders, [drives] for kinds and
// sizes, attributes kept in attributes.lst, [faults] write limits.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "platform/crt.h"
#include "platform/station/confined.h"
#include "platform/station/file_times.h"
#include "platform/station/sim_core.h"
#include "platform/station/sim_paths.h"

namespace platform {
namespace {

constexpr uint32_t kStoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

struct DriveInfo {
  uint32_t type = DRIVE_FIXED;
  std::optional<uint64_t> total, free;
  std::optional<uint64_t> bytesPerSector, sectorsPerCluster;
};

// Bytes written per drive in this run, against the [faults] limits.
struct WriteBudget {
  std::map<char, uint64_t> limit, written;
};

// The attribute store: "<hex attributes> <path below the station directory>" per line.
class AttributeStore {
 public:
  bool Load(const std::string& file, std::string& error) {
    file_ = file;
    std::ifstream in(file, std::ios::binary);
    if (!in) return true;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == ';') continue;
      size_t space = line.find(' ');
      int64_t value = 0;
      if (space == std::string::npos || space + 1 >= line.size() ||
          !ParseIniNumber("0x" + line.substr(0, space), value) || value < 0 || value > 0xFF) {
        error = "attributes.lst:" + std::to_string(lineNo) + ": expected '<hex> <path>'";
        return false;
      }
      if (static_cast<uint32_t>(value) & ~kStoredAttributes) {
        error = "attributes.lst:" + std::to_string(lineNo) +
                ": only read-only, hidden, system and archive (27) can be stored";
        return false;
      }
      std::string path = line.substr(space + 1);
      entries_[crt::ToUpper(path)] = Entry{path, static_cast<uint32_t>(value)};
    }
    return true;
  }

  bool Empty() const { return entries_.empty(); }

  std::optional<uint32_t> Get(const std::string& key) const {
    if (entries_.empty()) return std::nullopt;
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second.attributes;
  }

  bool Set(const std::string& key, const std::string& path, std::optional<uint32_t> attributes) {
    if (attributes) {
      auto [it, added] = entries_.try_emplace(key, Entry{path, *attributes});
      if (!added) {
        if (it->second.path == path && it->second.attributes == *attributes) return true;
        it->second = Entry{path, *attributes};
      }
    } else if (!entries_.erase(key)) {
      return true;
    }
    return Save();
  }

  // Entries of `from` and below it move to `to`.
  bool Move(const std::string& from, const std::string& to, const std::string& toPath) {
    std::vector<std::pair<std::string, Entry>> moved;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->first == from || it->first.compare(0, from.size() + 1, from + "/") == 0) {
        std::string rest = it->first.substr(from.size());
        Entry e = it->second;
        e.path = toPath + e.path.substr(e.path.size() - rest.size());
        moved.emplace_back(to + rest, e);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    if (moved.empty()) return true;
    for (auto& [k, e] : moved) entries_[k] = e;
    return Save();
  }

 private:
  struct Entry {
    std::string path;
    uint32_t attributes;
  };

  bool Save() {
    std::vector<const Entry*> sorted;
    for (const auto& [k, e] : entries_) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry* a, const Entry* b) { return a->path < b->path; });
    std::string aside = file_ + ".new";
    {
      std::ofstream out(aside, std::ios::binary | std::ios::trunc);
      for (const Entry* e : sorted) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02X ", e->attributes);
        out << buf << e->path << '\n';
      }
      out.flush();
      if (!out) return false;
    }
    return std::rename(aside.c_str(), file_.c_str()) == 0;
  }

  std::string file_;
  std::unordered_map<std::string, Entry> entries_;
};

class SimStream : public Stream {
 public:
  SimStream(FILE* f, bool text, std::shared_ptr<WriteBudget> budget, char drive)
      : f_(f), text_(text), budget_(std::move(budget)), drive_(drive) {}
  ~SimStream() override {
    if (f_) {
      Stamp();
      std::fclose(f_);
    }
  }

  // A stream that writes takes `unixSeconds` (a fixed station clock) as the file's last-write
  // time when it is closed, in place of the host's.
  void StampOnClose(int64_t unixSeconds, bool always) {
    stamp_ = unixSeconds;
    wrote_ = always;
  }

  size_t Write(const void* data, size_t size, size_t count) override {
    if (!f_ || size == 0 || count == 0) return 0;
    const char* p = static_cast<const char*>(data);
    size_t total = size * count;
    std::string translated;
    if (text_) {
      translated.reserve(total + total / 16);
      for (size_t i = 0; i < total; ++i) {
        if (p[i] == '\n') translated += '\r';
        translated += p[i];
      }
      p = translated.data();
    }
    size_t bytes = text_ ? translated.size() : total;
    size_t allowed = bytes;
    if (budget_ && drive_) {
      auto it = budget_->limit.find(drive_);
      if (it != budget_->limit.end()) {
        uint64_t& written = budget_->written[drive_];
        uint64_t room = it->second > written ? it->second - written : 0;
        // A write that does not fit fails whole, as on a full disk: nothing of it lands.
        if (room < allowed) allowed = 0;
        written += allowed;
      }
    }
    size_t done = allowed ? std::fwrite(p, 1, allowed, f_) : 0;
    wrote_ = wrote_ || done > 0;
    if (done < bytes) {
      failed_ = true;
      return 0;
    }
    return count;
  }

  size_t Read(void* data, size_t size, size_t count) override {
    if (!f_ || size == 0 || count == 0) return 0;
    size_t total = size * count;
    if (!text_) return std::fread(data, size, count, f_);
    char* out = static_cast<char*>(data);
    size_t n = 0;
    int c;
    while (n < total && (c = NextTextChar()) != EOF) out[n++] = static_cast<char>(c);
    return n / size;
  }

  bool Gets(std::string& line, size_t max) override {
    line.clear();
    if (!f_ || max == 0) return false;
    int c = 0;
    while (line.size() + 1 < max) {
      c = text_ ? NextTextChar() : std::getc(f_);
      if (c == EOF) break;
      line += static_cast<char>(c);
      if (c == '\n') break;
    }
    return !line.empty() || max == 1;
  }

  int Flush() override { return f_ && std::fflush(f_) == 0 && !failed_ ? 0 : -1; }

  int Close() override {
    if (!f_) return -1;
    Stamp();
    int rc = std::fclose(f_);
    f_ = nullptr;
    return rc == 0 && !failed_ ? 0 : -1;
  }

  bool Error() const override { return failed_ || (f_ && std::ferror(f_)); }
  bool Eof() const override { return ctrlZ_ || (f_ && std::feof(f_)); }

  int Seek(int64_t offset, int whence) override {
    if (!f_) return -1;
    ctrlZ_ = false;
    return fseeko(f_, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
  }

  int64_t Tell() override { return f_ ? static_cast<int64_t>(ftello(f_)) : -1; }

  void SetUnbuffered() override {
    if (f_) std::setvbuf(f_, nullptr, _IONBF, 0);
  }

 private:
  // Flushed first, so that closing writes nothing more after the time is set.
  void Stamp() {
    if (!stamp_ || !wrote_) return;
    if (std::fflush(f_) != 0) failed_ = true;
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*stamp_), 0}};
    futimens(fileno(f_), times);
  }

  // Text mode: CR LF reads as LF, Ctrl-Z ends the file.
  int NextTextChar() {
    if (ctrlZ_) return EOF;
    int c = std::getc(f_);
    if (c == 0x1A) {
      ctrlZ_ = true;
      return EOF;
    }
    if (c == '\r') {
      int next = std::getc(f_);
      if (next == '\n') return '\n';
      if (next != EOF) std::ungetc(next, f_);
    }
    return c;
  }

  FILE* f_;
  bool text_;
  bool failed_ = false;
  bool ctrlZ_ = false;
  bool wrote_ = false;
  std::optional<int64_t> stamp_;
  std::shared_ptr<WriteBudget> budget_;
  char drive_;
};

struct Entry {
  std::string name;
  uint32_t attributes;
};

// The folder of a listing. Its descriptor stays open while the listing lives, so that the
// listing of a subfolder opens one name relative to it and the size and time of an entry are
// read relative to it, without a lookup of the whole path.
struct ListingDir {
  std::string text;  // the folder as a Windows path: "C:\", "C:\DOS"
  std::string key;   // its attribute key
  std::string host;
  int fd = -1;
  uint64_t generation = 0;
};

// The folders of the live listings, innermost last. A folder moved or removed since a
// listing was made (generation) is no longer opened through.
struct OpenListings {
  std::vector<const ListingDir*> live;
  uint64_t generation = 0;
};

constexpr size_t kMaxKeptListings = 256;  // descriptors that live listings keep at most

class SimFindHandle : public FindHandle {
 public:
  SimFindHandle(ListingDir dir, std::vector<Entry> entries, std::shared_ptr<OpenListings> open,
                std::shared_ptr<const FileTimePins> pins)
      : dir_(std::move(dir)),
        entries_(std::move(entries)),
        open_(std::move(open)),
        pins_(std::move(pins)) {
    if (dir_.fd >= 0) open_->live.push_back(&dir_);
  }
  ~SimFindHandle() override {
    if (dir_.fd < 0) return;
    std::vector<const ListingDir*>& live = open_->live;
    auto it = std::find(live.rbegin(), live.rend(), &dir_);
    if (it != live.rend()) live.erase(std::next(it).base());
    close(dir_.fd);
  }
  const std::string& Name() const override { return entries_[index_].name; }
  uint32_t Attributes() const override { return entries_[index_].attributes; }
  uint64_t Size() override {
    Stat();
    return size_;
  }
  FileTime LastWriteTime() override {
    Stat();
    return time_;
  }
  bool Next() override {
    if (index_ + 1 >= entries_.size()) return false;
    ++index_;
    statted_ = false;
    return true;
  }

 private:
  void Stat() {
    if (statted_) return;
    statted_ = true;
    size_ = 0;
    time_ = FileTime{};
    struct stat st;
    const std::string& name = entries_[index_].name;
    const int rc = dir_.fd >= 0 ? fstatat(dir_.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                                : lstat((dir_.host + "/" + name).c_str(), &st);
    // Gone since it was listed, or a link put in its place: never followed.
    if (rc != 0 || S_ISLNK(st.st_mode)) return;
    if (!S_ISDIR(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
    time_ = pins_ ? pins_->TimeOf(dir_.key, name, st.st_mtim) : HostFileTime(st.st_mtim);
  }

  ListingDir dir_;
  std::vector<Entry> entries_;
  std::shared_ptr<OpenListings> open_;
  std::shared_ptr<const FileTimePins> pins_;  // filetimes.lst
  size_t index_ = 0;
  bool statted_ = false;
  uint64_t size_ = 0;
  FileTime time_;
};

class SimFiles : public Files {
 public:
  ~SimFiles() override {
    for (int fd : rootFds_)
      if (fd >= 0) close(fd);
  }

  bool Init(const IniFile& ini, const std::string& directory, std::string& error) {
    dir_ = directory;
    // Windows 3.1 reports the clusters of its FAT drives as Windows 95 does.
    const std::string platform = ini.Get("station", "platform").value_or("");
    win95_ = crt::CompareNoCase(platform, "win95") == 0 || crt::CompareNoCase(platform, "win31") == 0;
    budget_ = std::make_shared<WriteBudget>();
    if (const IniSection* s = ini.Section("drives")) {
      for (size_t i = 0; i < s->entries.size(); ++i) {
        const auto& [key, value] = s->entries[i];
        std::string where = ini.Where("drives", key);
        bool letterKey = key.size() >= 1 && std::isalpha(static_cast<unsigned char>(key[0])) &&
                         (key.size() == 1 || key[1] == '.');
        if (!letterKey) continue;  // swapfile, physical0: read by their own services
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        DriveInfo& d = drives_[letter];
        if (key.size() == 1) {
          static const std::pair<const char*, uint32_t> kTypes[] = {
              {"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED}, {"remote", DRIVE_REMOTE},
              {"cdrom", DRIVE_CDROM},         {"ramdisk", DRIVE_RAMDISK}};
          bool known = false;
          for (const auto& [name, type] : kTypes) {
            if (crt::CompareNoCase(value, name) == 0) {
              d.type = type;
              known = true;
            }
          }
          if (!known) {
            error = where + ": unknown drive type '" + value + "'";
            return false;
          }
          s->Accept(i);
          continue;
        }
        std::string field = crt::ToUpper(key.substr(2));
        int64_t number = 0;
        bool sizeField = field == "TOTAL" || field == "FREE" || field == "BYTES_PER_SECTOR" ||
                         field == "SECTORS_PER_CLUSTER";
        if (!sizeField) continue;  // device parameters: read by the device service
        if (!ParseIniNumber(value, number) || number < 0) {
          error = where + ": [drives] " + key + " expects a number";
          return false;
        }
        s->Accept(i);
        bool geometry = field == "BYTES_PER_SECTOR" || field == "SECTORS_PER_CLUSTER";
        if (geometry && (number < 1 || number > 0xFFFF)) {
          error = where + ": expected a number from 1 to 65535";
          return false;
        }
        uint64_t n = static_cast<uint64_t>(number);
        if (field == "TOTAL") d.total = n;
        if (field == "FREE") d.free = n;
        if (field == "BYTES_PER_SECTOR") d.bytesPerSector = n;
        if (field == "SECTORS_PER_CLUSTER") d.sectorsPerCluster = n;
      }
    }
    // Letters given only a size keep their folder's kind: fixed.
    if (DIR* d = opendir((dir_ + "/drives").c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() == 1 && std::isalpha(static_cast<unsigned char>(n[0]))) {
          std::string path = dir_ + "/drives/" + n;
          struct stat st;
          if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            drives_.try_emplace(static_cast<char>(std::toupper(static_cast<unsigned char>(n[0]))));
          }
        }
      }
      closedir(d);
    }
    if (const IniSection* s = ini.Section("faults")) {
      s->AcceptAll();  // each key is a known fault, or the station does not load
      for (const auto& [key, value] : s->entries) {
        std::string k = crt::ToUpper(key);
        if (k.size() == 13 && k.compare(0, 12, "WRITE_LIMIT.") == 0 &&
            std::isalpha(static_cast<unsigned char>(k[12]))) {
          int64_t n = 0;
          if (!ParseIniNumber(value, n) || n < 0) {
            error = ini.Where("faults", key) + ": expected a number of bytes";
            return false;
          }
          budget_->limit[k[12]] = static_cast<uint64_t>(n);
        } else {
          error = ini.Where("faults", key) + ": unknown fault '" + key + "'";
          return false;
        }
      }
    }
    std::string current = ini.Get("station", "current").value_or("");
    if (current.empty()) {
      std::string program = ini.Get("station", "program").value_or("");
      size_t slash = program.find_last_of('\\');
      if (slash != std::string::npos) current = program.substr(0, slash);
      if (current.size() == 2 && current[1] == ':') current += '\\';
    }
    WinPath cur;
    if (!current.empty() && ParseWinPath(current, "", cur)) {
      current_ = cur.Text();
    } else if (!current.empty()) {
      error = ini.Where("station", "current") + ": not an absolute Windows path";
      return false;
    } else {
      current_ = "C:\\";
    }
    int32_t utcOffset = 0;
    if (ini.Get("clock", "now")) {
      std::string clockError;  // reported by the station's own clock
      if (std::unique_ptr<Clock> clock = MakeSimClock(ini, clockError)) {
        fixedNow_ = clock->Time();
        utcOffset = clock->UtcOffsetMinutes();
      }
    }
    if (!FileTimePins::Load(dir_ + "/filetimes.lst", fixedNow_, utcOffset, pins_, error)) {
      return false;
    }
    return attributes_.Load(dir_ + "/attributes.lst", error);
  }

  std::vector<std::string> GetLogicalDriveStrings() override {
    std::vector<std::string> out;
    for (const auto& [letter, info] : drives_) out.push_back(std::string(1, letter) + ":\\");
    return out;
  }

  uint32_t GetDriveType(std::string_view root) override {
    std::string r(root);
    if (r.empty()) r = current_.substr(0, 3);
    for (char& c : r) {
      if (c == '/') c = '\\';
    }
    if (r.size() >= 2 && r[1] == ':' && (r.size() == 2 || (r.size() == 3 && r[2] == '\\'))) {
      auto it = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(r[0]))));
      return it == drives_.end() ? DRIVE_NO_ROOT_DIR : it->second.type;
    }
    WinPath p;
    HostPath h;
    if (ParseWinPath(r, "", p) && !p.drive && p.IsRoot() && MapWinPath(dir_, p, h) &&
        !h.rootMissing) {
      return DRIVE_REMOTE;
    }
    return DRIVE_NO_ROOT_DIR;
  }

  std::optional<DiskFreeSpaceEx> GetDiskFreeSpaceEx(std::string_view root) override {
    const DriveInfo* d = nullptr;
    DiskFreeSpaceEx sizes;
    if (!DriveSizes(root, d, sizes)) return std::nullopt;
    return sizes;
  }

  std::optional<DiskFreeSpace> GetDiskFreeSpace(std::string_view root) override {
    const DriveInfo* d = nullptr;
    DiskFreeSpaceEx sizes;
    if (!DriveSizes(root, d, sizes)) return std::nullopt;
    DiskFreeSpace out;
    out.bytesPerSector = static_cast<uint32_t>(d->bytesPerSector.value_or(512));
    uint64_t total = sizes.totalBytes;
    uint64_t free = sizes.freeBytesToCaller;
    if (win95_) {
      // The cluster call of Windows 95 cannot report more than 2 GiB.
      constexpr uint64_t kCap = 0x7FFF8000;
      total = std::min(total, kCap);
      free = std::min(free, kCap);
    }
    uint64_t spc = d->sectorsPerCluster.value_or(0);
    if (spc == 0) {
      spc = win95_ ? 1 : 8;
      while (win95_ && spc < 64 && total / (out.bytesPerSector * spc) > 65535) spc *= 2;
    }
    out.sectorsPerCluster = static_cast<uint32_t>(spc);
    uint64_t cluster = spc * out.bytesPerSector;
    out.totalClusters = static_cast<uint32_t>(std::min<uint64_t>(total / cluster, 0xFFFFFFFF));
    out.freeClusters = static_cast<uint32_t>(std::min<uint64_t>(free / cluster, 0xFFFFFFFF));
    return out;
  }

  std::unique_ptr<FindHandle> FindFirstFile(std::string_view pattern, long* error) override {
    auto fail = [&](long e) -> std::unique_ptr<FindHandle> {
      lastError_ = e;
      if (error) *error = e;
      return nullptr;
    };
    ListingDir dir;
    std::string namePattern;
    bool atRoot = false;
    if (!OpenChildListing(pattern, dir, namePattern)) {
      WinPath p;
      if (!Parse(pattern, p)) return fail(ERROR_PATH_NOT_FOUND);
      if (p.IsRoot() || pattern.empty() || pattern.back() == '\\' || pattern.back() == '/') {
        return fail(ERROR_FILE_NOT_FOUND);
      }
      namePattern = p.parts.back();
      p.parts.pop_back();
      HostPath host;
      int fd = OpenExactDirectory(p, host);
      if (fd < 0 && (!Map(p, host) || !host.exists || !host.isDirectory)) {
        return fail(ERROR_PATH_NOT_FOUND);
      }
      if (fd < 0 && !host.rootMissing) {
        fd = open(host.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fail(ERROR_PATH_NOT_FOUND);
      }
      atRoot = p.IsRoot();
      dir.text = p.Text();
      dir.key = std::move(host.key);
      dir.host = std::move(host.host);
      dir.fd = fd;
      dir.generation = listings_->generation;
    }
    std::vector<Entry> entries;
    entries.reserve(32);
    if (dir.fd >= 0) ReadListing(dir, namePattern, entries);
    // The order of crt::CompareNoCase, then the exact bytes; inline, as a walk sorts every
    // listing.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      const size_t n = std::min(a.name.size(), b.name.size());
      for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a.name[i]);
        unsigned char y = static_cast<unsigned char>(b.name[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y;
      }
      if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
      return a.name < b.name;
    });
    // One key buffer for the whole listing, filled only while attributes are stored: no
    // allocation per entry in a drive walk.
    std::string key = dir.key + "/";
    const size_t keyBase = key.size();
    for (Entry& e : entries) {
      if (!attributes_.Empty()) {
        key.resize(keyBase);
        for (char c : e.name) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      }
      e.attributes = StoredAttributes(key, e.attributes != 0);
    }
    if (!atRoot) {
      std::vector<Entry> dots;
      if (MatchPattern(namePattern, ".")) dots.push_back(Entry{".", FILE_ATTRIBUTE_DIRECTORY});
      if (MatchPattern(namePattern, "..")) dots.push_back(Entry{"..", FILE_ATTRIBUTE_DIRECTORY});
      entries.insert(entries.begin(), dots.begin(), dots.end());
    }
    if (dir.fd >= 0 && (entries.empty() || listings_->live.size() >= kMaxKeptListings)) {
      close(dir.fd);
      dir.fd = -1;
    }
    if (entries.empty()) return fail(ERROR_FILE_NOT_FOUND);
    return std::make_unique<SimFindHandle>(std::move(dir), std::move(entries), listings_, pins_);
  }

  std::optional<uint32_t> GetFileAttributes(std::string_view path) override {
    HostPath h;
    WinPath p;
    long e = Resolve(path, h, &p);
    if (e != ERROR_SUCCESS) {
      lastError_ = e;
      return std::nullopt;
    }
    if (!h.exists) {
      lastError_ = ERROR_FILE_NOT_FOUND;
      return std::nullopt;
    }
    if (p.IsRoot()) return FILE_ATTRIBUTE_DIRECTORY;
    return StoredAttributes(h.key, h.isDirectory);
  }

  bool SetFileAttributes(std::string_view path, uint32_t attributes) override {
    HostPath h;
    WinPath p;
    long e = Resolve(path, h, &p);
    if (e == ERROR_SUCCESS && !h.exists) e = ERROR_FILE_NOT_FOUND;
    if (e == ERROR_SUCCESS && p.IsRoot()) e = ERROR_ACCESS_DENIED;
    if (e != ERROR_SUCCESS) return Fail(e);
    uint32_t keep = attributes & kStoredAttributes;
    uint32_t standard = h.isDirectory ? 0u : uint32_t{FILE_ATTRIBUTE_ARCHIVE};
    std::optional<uint32_t> stored;
    if (keep != standard) stored = keep;
    if (!attributes_.Set(h.key, h.host.substr(dir_.size() + 1), stored)) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    struct stat st;
    if (!h.isDirectory && stat(h.host.c_str(), &st) == 0) {
      mode_t mode = st.st_mode & 07777;
      mode_t want = (keep & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
      if (want != mode) chmod(h.host.c_str(), want);
    }
    return true;
  }

  std::unique_ptr<Stream> Open(std::string_view path, std::string_view mode,
                               long* error) override {
    auto fail = [&](long e) -> std::unique_ptr<Stream> {
      lastError_ = e;
      if (error) *error = e;
      return nullptr;
    };
    char base = mode.empty() ? 0 : mode[0];
    if (base != 'r' && base != 'w' && base != 'a') return fail(ERROR_INVALID_PARAMETER);
    bool plus = mode.find('+') != std::string_view::npos;
    bool binary = mode.find('b') != std::string_view::npos;
    bool writes = base != 'r' || plus;
    int flags = plus ? O_RDWR : base == 'r' ? O_RDONLY : O_WRONLY;
    if (base == 'w') flags |= O_TRUNC;
    if (base == 'a') flags |= O_APPEND;
    WinPath p;
    if (!Parse(path, p)) return fail(ERROR_PATH_NOT_FOUND);
    // An existing file whose path matches exactly opens in one step; a read-only one, a new
    // one and one that matches only without regard to case are left to the steps below.
    int fd = -1;
    if (p.drive && !p.IsRoot() && !(writes && StoredReadOnly(p))) {
      fd = OpenExact(p, p.parts.size(), flags);
      struct stat st;
      if (fd >= 0 && !writes && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        close(fd);
        fd = -1;
      }
    }
    bool created = false;
    if (fd < 0) {
      HostPath h;
      if (!MapFast(p, h) && !Map(p, h)) return fail(ERROR_PATH_NOT_FOUND);
      created = !h.exists;
      if (p.IsRoot() || (h.exists && h.isDirectory)) return fail(ERROR_ACCESS_DENIED);
      if (!h.exists && base == 'r') return fail(ERROR_FILE_NOT_FOUND);
      if (writes && h.exists && (StoredAttributes(h.key, false) & FILE_ATTRIBUTE_READONLY)) {
        return fail(ERROR_ACCESS_DENIED);
      }
      if (writes && h.rootMissing && !MakeRoot(p)) return fail(ERROR_PATH_NOT_FOUND);
      if (base != 'r') flags |= O_CREAT;
      // A symbolic link counts as absent, so one in the last place is never opened through.
      fd = open(h.host.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) return fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    }
    if (base == 'a') lseek(fd, 0, SEEK_END);  // as fopen: the position starts at the end
    std::string m(1, base);
    if (plus) m += '+';
    m += 'b';
    FILE* f = fdopen(fd, m.c_str());
    if (!f) {
      close(fd);
      return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    auto stream = std::make_unique<SimStream>(f, !binary, budget_, p.drive);
    // Creating or emptying a file sets its time even when nothing is written.
    if (writes && fixedNow_) stream->StampOnClose(*fixedNow_, base == 'w' || created);
    return stream;
  }

  bool DeleteFile(std::string_view path) override {
    HostPath h;
    long e = Resolve(path, h);
    if (e == ERROR_SUCCESS && !h.exists) e = ERROR_FILE_NOT_FOUND;
    if (e == ERROR_SUCCESS && h.isDirectory) e = ERROR_ACCESS_DENIED;
    if (e == ERROR_SUCCESS && (StoredAttributes(h.key, false) & FILE_ATTRIBUTE_READONLY)) {
      e = ERROR_ACCESS_DENIED;
    }
    if (e != ERROR_SUCCESS) return Fail(e);
    if (unlink(h.host.c_str()) != 0) return Fail(ERROR_ACCESS_DENIED);
    attributes_.Set(h.key, "", std::nullopt);
    return true;
  }

  bool MoveFile(std::string_view from, std::string_view to) override {
    HostPath a, b;
    WinPath pa, pb;
    long e = Resolve(from, a, &pa);
    if (e == ERROR_SUCCESS && !a.exists) e = ERROR_FILE_NOT_FOUND;
    if (e != ERROR_SUCCESS) return Fail(e);
    e = Resolve(to, b, &pb);
    if (e != ERROR_SUCCESS) return Fail(e);
    if (pb.IsRoot() || pa.IsRoot()) return Fail(ERROR_ACCESS_DENIED);
    std::string target = b.host;
    if (b.exists) {
      if (b.host != a.host) return Fail(ERROR_ALREADY_EXISTS);
      // A change of case only.
      target = b.host.substr(0, b.host.find_last_of('/') + 1) + pb.parts.back();
    }
    if (b.rootMissing && !MakeRoot(pb)) return Fail(ERROR_PATH_NOT_FOUND);
    if (std::rename(a.host.c_str(), target.c_str()) != 0) return Fail(ERROR_ACCESS_DENIED);
    ++listings_->generation;
    attributes_.Move(a.key, b.key, target.substr(dir_.size() + 1));
    return true;
  }

  bool CreateDirectory(std::string_view path) override {
    HostPath h;
    WinPath p;
    long e = Resolve(path, h, &p);
    if (e == ERROR_SUCCESS && h.exists) e = ERROR_ALREADY_EXISTS;
    if (e != ERROR_SUCCESS) return Fail(e);
    if (h.rootMissing && !MakeRoot(p)) return Fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(h.host.c_str(), 0777) != 0) return Fail(ERROR_ACCESS_DENIED);
    return true;
  }

  bool RemoveDirectory(std::string_view path) override {
    HostPath h;
    WinPath p;
    long e = Resolve(path, h, &p);
    if (e == ERROR_SUCCESS && (!h.exists || !h.isDirectory)) e = ERROR_PATH_NOT_FOUND;
    if (e == ERROR_SUCCESS && p.IsRoot()) e = ERROR_ACCESS_DENIED;
    if (e != ERROR_SUCCESS) return Fail(e);
    if (rmdir(h.host.c_str()) != 0) {
      long why = ERROR_ACCESS_DENIED;
      if (errno == ENOTEMPTY || errno == EEXIST) why = ERROR_DIR_NOT_EMPTY;
      return Fail(why);
    }
    ++listings_->generation;
    attributes_.Set(h.key, "", std::nullopt);
    return true;
  }

  std::string GetCurrentDirectory() override { return current_; }

  bool SetCurrentDirectory(std::string_view path) override {
    HostPath h;
    WinPath p;
    long e = Resolve(path, h, &p);
    if (e == ERROR_SUCCESS && (!h.exists || !h.isDirectory)) e = ERROR_PATH_NOT_FOUND;
    if (e != ERROR_SUCCESS) return Fail(e);
    current_ = p.Text();
    return true;
  }

  long GetLastError() override { return lastError_; }

  bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) override {
    WinPath src, dst;
    if (!Parse(from, src) || src.IsRoot() || !Parse(to, dst) || dst.IsRoot()) {
      return Fail(ERROR_PATH_NOT_FOUND);
    }
    const uint32_t attributes = StoredAttributes(KeyOf(src), false);
    std::string name;
    bool isDirectory = false;
    const int in = OpenEntry(src, O_RDONLY, name, isDirectory);
    if (in < 0) return Fail(lastError_);
    WinPath folder = dst;
    folder.parts.pop_back();
    const int dirFd = OpenConfinedFolder(dir_, folder);
    if (dirFd < 0) {
      close(in);
      return Fail(ERROR_PATH_NOT_FOUND);
    }
    long e = ERROR_SUCCESS;
    name = dst.parts.back();
    std::string found;
    if (FindConfinedEntry(dirFd, name, found, isDirectory)) {
      name = found;
      if (isDirectory || (StoredAttributes(KeyOf(dst), false) & FILE_ATTRIBUTE_READONLY)) {
        e = ERROR_ACCESS_DENIED;
      } else if (failIfExists) {
        e = ERROR_FILE_EXISTS;
      }
    }
    if (e == ERROR_SUCCESS && !CopyAside(in, dirFd, name)) e = ERROR_WRITE_FAULT;
    close(in);
    close(dirFd);
    if (e != ERROR_SUCCESS) return Fail(e);
    if (attributes != FILE_ATTRIBUTE_ARCHIVE) SetFileAttributes(to, attributes);
    return true;
  }

  int OpenHostFolder(std::string_view path) override {
    WinPath p;
    if (!Parse(path, p)) return -1;
    return OpenConfinedFolder(dir_, p);
  }

 private:
  // The file `p` opened with `flags` through its folder, links refused; -1 with lastError_.
  int OpenEntry(const WinPath& p, int flags, std::string& name, bool& isDirectory) {
    WinPath folder = p;
    folder.parts.pop_back();
    const int dirFd = OpenConfinedFolder(dir_, folder);
    if (dirFd < 0) {
      lastError_ = ERROR_PATH_NOT_FOUND;
      return -1;
    }
    int fd = -1;
    if (FindConfinedEntry(dirFd, p.parts.back(), name, isDirectory) && !isDirectory) {
      fd = openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    }
    close(dirFd);
    if (fd < 0) lastError_ = ERROR_FILE_NOT_FOUND;
    return fd;
  }

  // Copies the open file `in` to `name` in the folder `dirFd`: written to a temporary name
  // beside it, given the source's time, then renamed over the old file.
  static bool CopyAside(int in, int dirFd, const std::string& name) {
    const std::string aside = name + ".~" + std::to_string(getpid());
    const int out = openat(dirFd, aside.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) return false;
    bool ok = true;
    std::vector<char> buffer(65536);
    for (;;) {
      const ssize_t got = read(in, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      for (ssize_t done = 0; ok && done < got;) {
        const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) ok = false;
        else done += put;
      }
      if (!ok) break;
    }
    struct stat st;
    if (ok && fstat(in, &st) == 0) {
      const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
      futimens(out, times);
    }
    if (close(out) != 0) ok = false;
    if (ok && renameat(dirFd, aside.c_str(), dirFd, name.c_str()) != 0) ok = false;
    if (!ok) unlinkat(dirFd, aside.c_str(), 0);
    return ok;
  }

  bool Fail(long e) {
    lastError_ = e;
    return false;
  }

  bool Parse(std::string_view path, WinPath& p) {
    if (!ParseWinPath(path, current_, p)) return false;
    return !p.drive || drives_.count(p.drive);
  }

  bool Map(const WinPath& p, HostPath& h) {
    if (!MapWinPath(dir_, p, h)) return false;
    return !(h.rootMissing && !p.drive);  // a share that is not there
  }

  long Resolve(std::string_view path, HostPath& h, WinPath* parsed = nullptr) {
    WinPath p;
    if (!Parse(path, p)) return ERROR_PATH_NOT_FOUND;
    if (!MapFast(p, h) && !Map(p, h)) return ERROR_PATH_NOT_FOUND;
    if (parsed) *parsed = std::move(p);
    return ERROR_SUCCESS;
  }

  // A drive listed in [drives] without its folder gets one when something is written to it.
  bool MakeRoot(const WinPath& p) {
    if (!p.drive) return false;
    mkdir((dir_ + "/drives").c_str(), 0777);
    std::string root = dir_ + "/drives/" + std::string(1, p.drive);
    if (mkdir(root.c_str(), 0777) == 0) return true;
    // Something else by that name (a link, a file) is never written through.
    struct stat st;
    return lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool StoredReadOnly(const WinPath& p) const {
    return !attributes_.Empty() && (StoredAttributes(KeyOf(p), false) & FILE_ATTRIBUTE_READONLY);
  }

  uint32_t StoredAttributes(const std::string& key, bool isDirectory) const {
    auto stored = attributes_.Get(key);
    if (isDirectory) return FILE_ATTRIBUTE_DIRECTORY | stored.value_or(0);
    return stored.value_or(FILE_ATTRIBUTE_ARCHIVE);
  }

  // The drive of `root` (the current one when empty) and its sizes.
  bool DriveSizes(std::string_view root, const DriveInfo*& d, DiskFreeSpaceEx& sizes) {
    WinPath p;
    if (!Parse(root.empty() ? std::string_view(current_) : root, p) || !p.drive) {
      lastError_ = ERROR_PATH_NOT_FOUND;
      return false;
    }
    d = &drives_.at(p.drive);
    if (d->total && d->free) {
      sizes = DiskFreeSpaceEx{*d->free, *d->total, *d->free};
      return true;
    }
    struct statvfs vfs;
    std::string folder = dir_ + "/drives/" + std::string(1, p.drive);
    if (statvfs(folder.c_str(), &vfs) != 0) {
      lastError_ = ERROR_NOT_READY;
      return false;
    }
    sizes.totalBytes = d->total.value_or(static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize);
    sizes.freeBytesToCaller = d->free.value_or(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize);
    sizes.totalFreeBytes = d->free.value_or(static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize);
    return true;
  }

  // The drive folder, opened once; -1 when it is missing or is not a plain folder.
  int RootFd(char drive) {
    if (drive < 'A' || drive > 'Z') return -1;
    int& fd = rootFds_[drive - 'A'];
    if (fd < 0) {
      const std::string root = dir_ + "/drives/" + std::string(1, drive);
      fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
  }

  // The first `depth` parts of a drive path opened with `flags` in one step in which the
  // kernel refuses symbolic links and anything outside the drive folder: when every part
  // matches exactly, the same file that matching part by part finds, without a lookup per
  // part. -1 when it cannot be had this way (the caller then matches part by part).
  int OpenExact(const WinPath& p, size_t depth, int flags) {
#ifdef SYS_openat2
    if (!exactOpen_) return -1;
    int rootFd = RootFd(p.drive);
    if (rootFd < 0) return -1;
    std::string relative = ".";
    for (size_t i = 0; i < depth; ++i) relative.append("/").append(p.parts[i]);
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) exactOpen_ = false;  // no openat2 here
    return fd;
#else
    (void)p;
    (void)depth;
    (void)flags;
    return -1;
#endif
  }

  static std::string KeyOf(const WinPath& p) {
    std::string key = p.drive ? "DRIVES/" + std::string(1, p.drive)
                              : "SERVERS/" + crt::ToUpper(p.server) + "/" + crt::ToUpper(p.share);
    for (const std::string& part : p.parts) key.append("/").append(crt::ToUpper(part));
    return key;
  }

  // A listing's folder when every part of its path matches exactly (see OpenExact).
  int OpenExactDirectory(const WinPath& p, HostPath& out) {
    int fd = OpenExact(p, p.parts.size(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -1;
    out = HostPath{};
    out.host = dir_ + "/drives/" + std::string(1, p.drive);
    for (const std::string& part : p.parts) out.host.append("/").append(part);
    out.key = KeyOf(p);
    out.exists = true;
    out.isDirectory = true;
    return fd;
  }

  // MapWinPath for a drive path whose folder matches exactly: the folder opened in one step
  // (OpenExact), then the last part looked up in it, exactly first, then without regard to
  // case, links counting as absent. False when it cannot be had this way.
  bool MapFast(const WinPath& p, HostPath& out) {
    if (!p.drive || p.parts.empty()) return false;
    const size_t depth = p.parts.size() - 1;
    const int rootFd = RootFd(p.drive);
    if (rootFd < 0) return false;
    int dirFd = depth == 0 ? rootFd : OpenExact(p, depth, O_RDONLY | O_DIRECTORY);
    if (dirFd < 0) return false;
    const std::string& name = p.parts.back();
    std::string found = name;
    struct stat st;
    bool exists =
        fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
    if (!exists) {
      // The listing takes over a folder of its own; the drive folder stays open.
      int listFd = dirFd;
      if (dirFd == rootFd) listFd = openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
      if (!d && listFd >= 0) close(listFd);
      while (dirent* e = d ? readdir(d) : nullptr) {
        if (!crt::EqualNoCase(e->d_name, name)) continue;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
          continue;
        }
        found = e->d_name;
        exists = true;
        break;
      }
      if (d) closedir(d);
      dirFd = rootFd;  // closed with the listing
    }
    if (dirFd != rootFd) close(dirFd);
    out = HostPath{};
    out.host = dir_ + "/drives/" + std::string(1, p.drive);
    for (size_t i = 0; i < depth; ++i) out.host.append("/").append(p.parts[i]);
    out.host.append("/").append(found);
    out.key = KeyOf(p);
    out.exists = exists;
    out.isDirectory = exists && S_ISDIR(st.st_mode);
    return true;
  }

  // A listing of a subfolder of the innermost live listing's folder in the form a walk
  // builds, "<folder>\<name>\<pattern>": the one name opened relative to the open folder,
  // a link refused. False for any other form or when that fails (the caller then resolves
  // the whole path, with the same result).
  bool OpenChildListing(std::string_view pattern, ListingDir& out, std::string& namePattern) {
    if (listings_->live.empty()) return false;
    const ListingDir& parent = *listings_->live.back();
    const std::string& text = parent.text;
    if (parent.generation != listings_->generation || pattern.size() <= text.size() ||
        pattern.compare(0, text.size(), text) != 0) {
      return false;
    }
    std::string_view rest = pattern.substr(text.size());
    if (text.back() != '\\') {
      if (rest[0] != '\\') return false;
      rest.remove_prefix(1);
    }
    const size_t slash = rest.find('\\');
    if (slash == std::string_view::npos || rest.find('\\', slash + 1) != std::string_view::npos ||
        rest.find('/') != std::string_view::npos || rest.find('\0') != std::string_view::npos) {
      return false;
    }
    const std::string_view name = rest.substr(0, slash), match = rest.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || match.empty() || match == "." ||
        match == "..") {
      return false;
    }
    const std::string child(name);
    const int fd = openat(parent.fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    out.text = text;
    if (text.back() != '\\') out.text += '\\';
    out.text += child;
    out.key = parent.key + "/" + crt::ToUpper(child);
    out.host = parent.host + "/" + child;
    out.fd = fd;
    out.generation = parent.generation;
    namePattern.assign(match);
    return true;
  }

  // The entries of the open folder `dir` that match `namePattern`; links are left out. A
  // read that fails ends the listing, as it ends readdir.
  void ReadListing(const ListingDir& dir, const std::string& namePattern,
                   std::vector<Entry>& entries) {
    if (readBuffer_.empty()) readBuffer_.resize(32768);
    for (;;) {
      const ssize_t got = getdents64(dir.fd, readBuffer_.data(), readBuffer_.size());
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const char* record = readBuffer_.data() + at;
        unsigned short length = 0;
        std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
        if (length == 0) return;
        at += length;
        const unsigned char type = static_cast<unsigned char>(record[offsetof(dirent64, d_type)]);
        const char* name = record + offsetof(dirent64, d_name);
        const std::string_view n = name;
        if (n == "." || n == ".." || type == DT_LNK || !MatchPattern(namePattern, n)) continue;
        bool isDir = type == DT_DIR;
        if (type == DT_UNKNOWN) {
          struct stat st;
          if (fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
            continue;
          }
          isDir = S_ISDIR(st.st_mode);
        }
        entries.push_back(Entry{std::string(n), isDir ? FILE_ATTRIBUTE_DIRECTORY : 0u});
      }
    }
  }

  std::string dir_;
  bool win95_ = false;
  bool exactOpen_ = true;
  int rootFds_[26] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::map<char, DriveInfo> drives_;
  std::shared_ptr<WriteBudget> budget_;
  AttributeStore attributes_;
  std::shared_ptr<const FileTimePins> pins_;
  std::string current_;
  std::optional<int64_t> fixedNow_;  // [clock] now=, as seconds since 1970 (UTC)
  std::shared_ptr<OpenListings> listings_ = std::make_shared<OpenListings>();
  std::vector<char> readBuffer_;  // directory records, for one listing at a time
  long lastError_ = ERROR_SUCCESS;
};

}  // namespace

bool ParseIniNumber(std::string_view text, int64_t& value) {
  std::string t(text);
  if (t.empty()) return false;
  size_t pos = 0;
  bool negative = false;
  if (t[0] == '-') {
    negative = true;
    pos = 1;
  }
  int base = 10;
  if (t.size() > pos + 2 && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= t.size()) return false;
  uint64_t v = 0;
  for (; pos < t.size(); ++pos) {
    char c = t[pos];
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
    if (d < 0) return false;
    if (v > (uint64_t{1} << 62)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

std::unique_ptr<Files> MakeSimFiles(const IniFile& ini, const std::string& directory,
                                    std::string& error) {
  auto files = std::make_unique<SimFiles>();
  if (!files->Init(ini, directory, error)) return nullptr;
  return files;
}

std::string MapStationPath(const std::string& directory, std::string_view windowsPath) {
  WinPath p;
  HostPath h;
  if (!ParseWinPath(windowsPath, "", p) || !MapWinPath(directory, p, h)) return "";
  return h.host;
}

}  // namespace platform
