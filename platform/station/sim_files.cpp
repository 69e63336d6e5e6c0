// Files and drives of a simulated station: drives/<LETTER>/ folders, [drives] for kinds and
// sizes, attributes kept in attributes.lst, [faults] write limits.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "platform/crt.h"
#include "platform/station/confined_open.h"
#include "platform/station/file_times.h"
#include "platform/station/sim_core.h"
#include "platform/station/sim_paths.h"
#include "platform/station/station_file.h"

namespace platform {
namespace {

// The bits a caller may set and attributes.lst may hold, together 0x27. SetFileAttributes masks
// its argument with this, and ParseAttributeList refuses a line with any other bit, such as the
// directory bit 0x10, which is worked out from the host folder instead.
constexpr uint32_t kStoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// One drive letter of the station. A letter that comes from a folder under drives/, or from a size
// key alone, keeps the default kind.
struct DriveInfo {
  uint32_t type = DRIVE_FIXED;
  // Each may be given alone. When both are set, DriveSizes does not ask the host at all; a missing
  // one is filled in from the host file system that holds the drive's folder.
  std::optional<uint64_t> total, free;
  // Init admits 1 to 65535 here, so the divisions in GetDiskFreeSpace cannot be by zero. When
  // unset, the sector is 512 bytes and the cluster size is computed there.
  std::optional<uint64_t> bytesPerSector, sectorsPerCluster;
};

// The [faults] of the station: bytes written per drive in this run against the write limits,
// and the change at which the program dies.
struct WriteBudget {
  // Keyed by upper-case drive letter; a letter without a limit has no entry in `limit`. `written`
  // only grows during the run, so overwriting or deleting a file gives no room back.
  std::map<char, uint64_t> limit, written;
  uint64_t killAt = 0;  // 0: never
  uint64_t changes = 0;

  // Counts one change to the station's files (a write, a delete, a move, a new folder, an
  // attribute); the one `kill_at` names ends the program at once, as a crash would.
  void Change() {
    // The counter runs only when killAt is set. Callers count before they act: with killAt 3 two
    // changes were made and the third is never started. SIGKILL runs no destructors and flushes no
    // stdio buffers, so bytes still held in open streams are lost as well.
    if (killAt && ++changes == killAt) kill(getpid(), SIGKILL);
  }
};

}  // namespace

// Splits each line at its first space, so the path itself may contain spaces. "21 drives/C/A
// B.TXT" gives the attributes 0x21 (read-only and archive) and the path "drives/C/A B.TXT". Empty
// lines and lines starting with ';' are skipped but still counted, so that the number in an error
// matches the file. The first bad line ends the parse, and `lines` then holds the ones before it.
bool ParseAttributeList(std::string_view text, std::vector<AttributeLine>& lines,
                        std::string& error) {
  lines.clear();
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    size_t space = line.find(' ');
    int64_t value = 0;
    // The "0x" put in front makes ParseIniNumber read the digits as hex. A line that starts with a
    // space leaves a bare "0x", and one that writes its own prefix gives "0x0x21"; both are
    // refused.
    if (space == std::string_view::npos || space + 1 >= line.size() ||
        !ParseIniNumber("0x" + std::string(line.substr(0, space)), value) || value < 0 ||
        value > 0xFF) {
      error = "attributes.lst:" + std::to_string(lineNo) + ": expected '<hex> <path>'";
      return false;
    }
    if (static_cast<uint32_t>(value) & ~kStoredAttributes) {
      error = "attributes.lst:" + std::to_string(lineNo) +
              ": only read-only, hidden, system and archive (27) can be stored";
      return false;
    }
    lines.push_back(AttributeLine{std::string(line.substr(space + 1)),
                                  static_cast<uint32_t>(value)});
  }
  return true;
}

namespace {

// The attribute store: "<hex attributes> <path below the station directory>" per line, in
// attributes.lst of the station folder.
class AttributeStore {
 public:
  // Fills the map from the file. When the read fails, `exists` decides: a file that is not there
  // is an empty store and no error, while one that is there but cannot be read fails the load. Of
  // two lines whose paths differ only in case, the later one wins.
  bool Load(std::shared_ptr<const UniqueFd> station, std::string& error) {
    station_ = std::move(station);
    std::string text;
    bool exists = false;
    if (!ReadStationFile(station_->get(), kFile, text, exists, error)) return !exists;
    std::vector<AttributeLine> lines;
    if (!ParseAttributeList(text, lines, error)) return false;
    for (AttributeLine& l : lines) {
      // The key has to be taken before the next line moves the path out of `l`.
      std::string key = crt::ToUpper(l.path);
      entries_[key] = Entry{std::move(l.path), l.attributes};
    }
    return true;
  }

  bool Empty() const { return entries_.empty(); }

  // Nullopt means that nothing is stored, which differs from a stored 0: StoredAttributes turns
  // the first into the archive bit for a file and returns the second as it is.
  std::optional<uint32_t> Get(const std::string& key) const {
    if (entries_.empty()) return std::nullopt;
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second.attributes;
  }

  // Stores attributes under `key`, or drops the entry when `attributes` is empty; `path` is not
  // used then. Each real change rewrites the whole file, so a call that alters nothing returns
  // true before Save. A changed spelling of the path counts as a change.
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

  // Entries of `from` and below it move to `to`; what `to` had is replaced.
  bool Move(const std::string& from, const std::string& to, const std::string& toPath) {
    // The moved entries are collected apart and put back after the loop. Inserted during it, they
    // could be met again and be erased as old entries of `to`.
    std::vector<std::pair<std::string, Entry>> moved;
    bool changed = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
      // `from` is tested before `to`, because a rename that changes only the case has the same key
      // for both. Its entries must then be kept with the new spelling, not erased as replaced
      // ones.
      if (Below(it->first, from)) {
        std::string rest = it->first.substr(from.size());
        Entry e = it->second;
        // Key and path have the same length, so the tail of the path that matches `rest` keeps its
        // stored case. Moving DRIVES/C/OLD to DRIVES/C/NEW, the key DRIVES/C/OLD/A.TXT leaves the
        // rest "/A.TXT", 6 characters, and the last 6 of "drives/C/Old/a.txt" are "/a.txt".
        e.path = toPath + e.path.substr(e.path.size() - rest.size());
        moved.emplace_back(to + rest, e);
        it = entries_.erase(it);
        changed = true;
      } else if (Below(it->first, to)) {
        it = entries_.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    if (!changed) return true;
    for (auto& [k, e] : moved) entries_[k] = e;
    return Save();
  }

 private:
  static constexpr const char* kFile = "attributes.lst";

  struct Entry {
    std::string path;
    uint32_t attributes;
  };

  // The slash is part of the comparison, so that DRIVES/C/DOS2 does not count as lying below
  // DRIVES/C/DOS.
  static bool Below(const std::string& key, const std::string& top) {
    return key == top || key.compare(0, top.size() + 1, top + "/") == 0;
  }

  // Writes the whole store anew, sorted by path, because the order of the hash map would make the
  // file's contents vary. The attributes are within 0x27, so "%02X " needs three characters and
  // the terminator of the eight in `buf`. A store without a valid station folder cannot be saved
  // and returns false.
  bool Save() {
    std::vector<const Entry*> sorted;
    for (const auto& [k, e] : entries_) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry* a, const Entry* b) { return a->path < b->path; });
    std::string text;
    for (const Entry* e : sorted) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02X ", e->attributes);
      text.append(buf).append(e->path).append("\n");
    }
    return station_ && station_->valid() && ReplaceFileContents(station_->get(), kFile, text);
  }

  std::shared_ptr<const UniqueFd> station_;
  std::unordered_map<std::string, Entry> entries_;
};

// A stdio file with the text-mode rules of Windows added on top. It owns `f_`, which is opened in
// binary mode, so all newline and Ctrl-Z handling happens here. The budget is shared, since the
// limit applies to all streams of a drive together and a stream may outlive the SimFiles that
// opened it.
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
    // `always` presets wrote_, so that a file just created or emptied is stamped even if no byte
    // follows. Otherwise the stamp waits for a successful Write, and a stream opened for update
    // but only read leaves the file's time alone.
    stamp_ = unixSeconds;
    wrote_ = always;
  }

  // Succeeds whole or returns 0; no partial count is reported. In text mode each LF becomes CR LF
  // before the budget is consulted, so the limit is measured in bytes on disk: "a\nb\n" is 4 bytes
  // from the caller and 6 against the limit.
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
    // Counted even when the write then fails for lack of room.
    if (budget_) budget_->Change();
    size_t allowed = bytes;
    // The drive is 0 for a file on a share, which has no limit. With a limit of 100 and 90
    // written, a write of 12 finds a room of 10 and fails, `written` stays at 90, and a later
    // write of 10 still fits.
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
      // Sticky: no method clears it, so Error, Flush and Close go on reporting the failure even if
      // later writes succeed.
      failed_ = true;
      return 0;
    }
    return count;
  }

  // Text mode fetches translated characters one at a time and returns whole items: 10 characters
  // read with a size of 4 give 2, though all 10 are in the buffer. A CR LF pair takes two bytes of
  // the file but one place in `data`.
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

  // Works like fgets with `max` as the size of the buffer including its terminator: at most max -
  // 1 characters, with the newline kept in the line. At end of file the characters read so far are
  // still returned as a line. A `max` of 1 reads nothing and succeeds with an empty line.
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

  // The time is set while the descriptor is still open. fclose gives the FILE up even when it
  // fails, so f_ is cleared in either case; the destructor then does nothing and a second Close
  // returns -1.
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
    // Ctrl-Z ended the text at one position only; after a seek the bytes are read again, and a
    // Ctrl-Z met there ends the text again.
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
    // Without a fixed station clock stamp_ is empty and the host's own time stays.
    if (!stamp_ || !wrote_) return;
    if (std::fflush(f_) != 0) failed_ = true;
    // The access time is left as it is; the last-write time is set to a whole second.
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
      // One character is looked at beyond a CR and pushed back if it is no LF, so a lone CR is
      // returned as it is. CR CR LF reads as CR, then LF, since the second CR goes back and starts
      // a pair of its own.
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

// A name found in a listing. ReadListing sets `attributes` to the directory bit or 0 merely to
// tell folders from files; FindFirstFile then replaces it with the stored attributes.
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
  std::vector<std::string> stored;  // its path below the station folder, as stored
  std::shared_ptr<const UniqueFd> station;
  // A plain number that no destructor of this struct closes, and a move of the struct merely
  // copies it. FindFirstFile closes it when it is not to be kept; otherwise SimFindHandle does. It
  // is -1 when the listing has no open folder.
  int fd = -1;
  // The value of OpenListings::generation when the folder was resolved. When the two differ,
  // OpenChildListing no longer trusts `text` to name the folder behind `fd`.
  uint64_t generation = 0;
};

// The folders of the live listings, innermost last. A folder moved or removed since a
// listing was made (generation) is no longer opened through.
struct OpenListings {
  std::vector<const ListingDir*> live;
  uint64_t generation = 0;
};

constexpr size_t kMaxKeptListings = 256;  // descriptors that live listings keep at most

// A finished listing: the names and attributes are fixed when it is made, while size and time are
// read from the host on demand. `entries_` must not be empty, as Name and Attributes index it
// without a check; FindFirstFile fails before making a handle with no entries.
class SimFindHandle : public FindHandle {
 public:
  SimFindHandle(ListingDir dir, std::vector<Entry> entries, std::shared_ptr<OpenListings> open,
                std::shared_ptr<const FileTimePins> pins)
      : dir_(std::move(dir)),
        entries_(std::move(entries)),
        open_(std::move(open)),
        pins_(std::move(pins)) {
    // The list holds the address of this object's dir_, so the handle must stay where it was built
    // until its destructor takes the address out again. A listing without a descriptor is not
    // entered, as nothing could be opened through it.
    if (dir_.fd >= 0) open_->live.push_back(&dir_);
  }
  ~SimFindHandle() override {
    if (dir_.fd < 0) return;
    std::vector<const ListingDir*>& live = open_->live;
    // Handles may be closed in any order, so the entry is searched for, from the back where the
    // innermost listing is. std::next(it).base() is the forward iterator to the element that the
    // reverse iterator `it` refers to.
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
  // Reads size and time once per entry; Next clears the mark. Size and LastWriteTime share one
  // call to the host, and a caller that asks for neither costs none. If the entry is gone or has
  // become a link, both stay zero; a folder reports size 0 but has a time.
  void Stat() {
    if (statted_) return;
    statted_ = true;
    size_ = 0;
    time_ = FileTime{};
    struct stat st;
    const std::string& name = entries_[index_].name;
    // A listing that kept no descriptor finds its folder again, part by part.
    UniqueFd reopened;
    int fd = dir_.fd;
    if (fd < 0 && dir_.station && dir_.station->valid()) {
      reopened = OpenFolderPath(dir_.station->get(), dir_.stored);
      fd = reopened.get();
    }
    const int rc = fd >= 0 ? fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) : -1;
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

// Turns Windows paths into names relative to open folders and carries out the file calls on them.
// Most calls run the same way: Resolve the path, check existence, kind and read-only state, count
// a change in the budget, act through the folder's descriptor, then bring the stored attributes in
// line. A failure leaves its Windows code in lastError_.
class SimFiles : public Files {
 public:
  // Builds the station's state and stops at the first error. The station folder is opened first,
  // because the scan of the drives and the attribute store both work through it. The clock is read
  // before the file times, which take the fixed time and the offset from it.
  bool Init(const IniFile& ini, const std::string& directory, std::string& error) {
    station_ = std::make_shared<const UniqueFd>(OpenStationFolder(directory));
    // Windows 3.1 reports the clusters of its FAT drives as Windows 95 does.
    const std::string platform = ini.Get("station", "platform").value_or("");
    win95_ = crt::CompareNoCase(platform, "win95") == 0 || crt::CompareNoCase(platform, "win31") == 0;
    budget_ = std::make_shared<WriteBudget>();
    if (const IniSection* s = ini.Section("drives")) {
      for (size_t i = 0; i < s->entries.size(); ++i) {
        const auto& [key, value] = s->entries[i];
        std::string where = ini.Where("drives", key);
        // Accepts "C" and "C.something" in either case. A key like "swapfile" also starts with a
        // letter but has neither length 1 nor a dot in second place.
        bool letterKey = key.size() >= 1 && std::isalpha(static_cast<unsigned char>(key[0])) &&
                         (key.size() == 1 || key[1] == '.');
        if (!letterKey) continue;  // swapfile, physical0: read by their own services
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        // Looking the letter up also creates it, so a size key or a device key such as "C.xyz" is
        // enough to make the drive exist, as a fixed one.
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
    UniqueFd drives = station_->valid()
                          ? OpenInFolder(station_->get(), "drives", O_RDONLY | O_DIRECTORY)
                          : UniqueFd();
    if (DIR* d = drives.valid() ? fdopendir(drives.release()) : nullptr) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() != 1 || !std::isalpha(static_cast<unsigned char>(n[0]))) continue;
        struct stat st;
        if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          // try_emplace leaves a drive already described in [drives] untouched. The letter is
          // stored in upper case whether the folder is "c" or "C"; links and plain files with a
          // one-letter name do not become drives.
          drives_.try_emplace(static_cast<char>(std::toupper(static_cast<unsigned char>(n[0]))));
        }
      }
      closedir(d);
    }
    if (const IniSection* s = ini.Section("faults")) {
      s->AcceptAll();  // each key is a known fault, or the station does not load
      for (const auto& [key, value] : s->entries) {
        std::string k = crt::ToUpper(key);
        int64_t n = 0;
        // "WRITE_LIMIT." has 12 characters, so the letter is the 13th, at index 12, already in
        // upper case to match the drive letters. A limit of 0 is valid and makes each write of at
        // least one byte on that drive fail.
        if (k.size() == 13 && k.compare(0, 12, "WRITE_LIMIT.") == 0 &&
            std::isalpha(static_cast<unsigned char>(k[12]))) {
          if (!ParseIniNumber(value, n) || n < 0) {
            error = ini.Where("faults", key) + ": expected a number of bytes";
            return false;
          }
          budget_->limit[k[12]] = static_cast<uint64_t>(n);
        } else if (k == "KILL_AT") {
          // 0 is refused because killAt uses it to mean that the program is not ended.
          if (!ParseIniNumber(value, n) || n < 1) {
            error = ini.Where("faults", key) + ": expected a number of changes from 1";
            return false;
          }
          budget_->killAt = static_cast<uint64_t>(n);
        } else {
          error = ini.Where("faults", key) + ": unknown fault '" + key + "'";
          return false;
        }
      }
    }
    // Without an explicit folder the program's own is taken: "C:\APP\RUN.EXE" gives "C:\APP". From
    // "C:\RUN.EXE" the cut leaves "C:", which needs its backslash back to name the root. Whether
    // the folder exists on the station is not checked here.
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
    // fixedNow_ stays empty without a `now` key, and files then keep the host's times. An error
    // from the clock is dropped at this point, leaving fixedNow_ empty as well.
    if (ini.Get("clock", "now")) {
      std::string clockError;  // reported by the station's own clock
      if (std::unique_ptr<Clock> clock = MakeSimClock(ini, clockError)) {
        fixedNow_ = clock->Time();
        utcOffset = clock->UtcOffsetMinutes();
      }
    }
    if (!FileTimePins::Load(directory, fixedNow_, utcOffset, pins_, error)) {
      return false;
    }
    return attributes_.Load(station_, error);
  }

  std::vector<std::string> GetLogicalDriveStrings() override {
    std::vector<std::string> out;
    for (const auto& [letter, info] : drives_) out.push_back(std::string(1, letter) + ":\\");
    return out;
  }

  // Takes "C:", "C:\" and "C:/" as a drive, and the first three characters of the current
  // directory for an empty root. The root of a share counts as remote if its folder is there. A
  // longer path such as "C:\DOS" is no root and gives DRIVE_NO_ROOT_DIR. lastError_ is not
  // touched.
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
    StationPath h;
    if (ParseWinPath(r, "", p) && !p.drive && p.IsRoot() && Locate(p, h)) return DRIVE_REMOTE;
    return DRIVE_NO_ROOT_DIR;
  }

  std::optional<DiskFreeSpaceEx> GetDiskFreeSpaceEx(std::string_view root) override {
    const DriveInfo* d = nullptr;
    DiskFreeSpaceEx sizes;
    if (!DriveSizes(root, d, sizes)) return std::nullopt;
    return sizes;
  }

  // Expresses the sizes of DriveSizes in clusters, rounding down. Given sector and cluster values
  // are used as they are; otherwise a cluster has 8 sectors, or on the older platforms the size
  // found by the loop below. The counts are cut to 32 bits at the end.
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
      // The doubling looks for the smallest cluster that keeps the count within 65535. For
      // 524288000 bytes and 512-byte sectors, 8 sectors give 128000 clusters and 16 give 64000, so
      // it stops at 16. The capped total 0x7FFF8000 with 64 sectors gives exactly 65535.
      spc = win95_ ? 1 : 8;
      while (win95_ && spc < 64 && total / (out.bytesPerSector * spc) > 65535) spc *= 2;
    }
    out.sectorsPerCluster = static_cast<uint32_t>(spc);
    uint64_t cluster = spc * out.bytesPerSector;
    out.totalClusters = static_cast<uint32_t>(std::min<uint64_t>(total / cluster, 0xFFFFFFFF));
    out.freeClusters = static_cast<uint32_t>(std::min<uint64_t>(free / cluster, 0xFFFFFFFF));
    return out;
  }

  // Tries the short way through the innermost live listing first, then resolves the folder part of
  // the pattern in full. Either way `dir` ends up with the folder's text, key, stored path and
  // descriptor. The whole folder is read, sorted and given attributes before the handle is
  // returned, so later changes to the folder do not alter the names listed.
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
      // A pattern that ends in a slash or is only a root has no name part to match.
      if (p.IsRoot() || pattern.empty() || pattern.back() == '\\' || pattern.back() == '/') {
        return fail(ERROR_FILE_NOT_FOUND);
      }
      namePattern = p.parts.back();
      p.parts.pop_back();
      StationPath host;
      if (!Locate(p, host) || !host.exists || !host.isDirectory) {
        return fail(ERROR_PATH_NOT_FOUND);
      }
      int fd = -1;
      // A drive that is declared but has no folder yet lists as empty: the descriptor stays -1,
      // nothing is read, and the call ends with ERROR_FILE_NOT_FOUND.
      if (!host.rootMissing) {
        UniqueFd folder = p.IsRoot() ? std::move(host.folder)
                                     : OpenInFolder(host.folder.get(), host.name,
                                                    O_RDONLY | O_DIRECTORY);
        if (!folder.valid()) return fail(ERROR_PATH_NOT_FOUND);
        fd = folder.release();
      }
      atRoot = p.IsRoot();
      dir.text = p.Text();
      dir.key = std::move(host.key);
      dir.stored = std::move(host.stored);
      dir.fd = fd;
      dir.generation = listings_->generation;
    }
    dir.station = station_;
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
        // Must fold as the keys of the attribute store do, or the lookup misses. With an empty
        // store the key is left incomplete, which does no harm since Get returns before it looks
        // at it.
        for (char c : e.name) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      }
      e.attributes = StoredAttributes(key, e.attributes != 0);
    }
    // Added after the sort so that they stay in front, and only if the pattern matches them. The
    // root of a drive or share has no such entries.
    if (!atRoot) {
      std::vector<Entry> dots;
      if (MatchPattern(namePattern, ".")) dots.push_back(Entry{".", FILE_ATTRIBUTE_DIRECTORY});
      if (MatchPattern(namePattern, "..")) dots.push_back(Entry{"..", FILE_ATTRIBUTE_DIRECTORY});
      entries.insert(entries.begin(), dots.begin(), dots.end());
    }
    // Above the limit the handle goes without a descriptor: it still lists all its names,
    // SimFindHandle::Stat finds the folder again by its stored path, and listings of its
    // subfolders take the full way.
    if (dir.fd >= 0 && (entries.empty() || listings_->live.size() >= kMaxKeptListings)) {
      close(dir.fd);
      dir.fd = -1;
    }
    if (entries.empty()) return fail(ERROR_FILE_NOT_FOUND);
    return std::make_unique<SimFindHandle>(std::move(dir), std::move(entries), listings_, pins_);
  }

  std::optional<uint32_t> GetFileAttributes(std::string_view path) override {
    StationPath h;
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
    StationPath h;
    WinPath p;
    long e = Resolve(path, h, &p);
    if (e == ERROR_SUCCESS && !h.exists) e = ERROR_FILE_NOT_FOUND;
    if (e == ERROR_SUCCESS && p.IsRoot()) e = ERROR_ACCESS_DENIED;
    if (e != ERROR_SUCCESS) return Fail(e);
    budget_->Change();
    // Bits that cannot be stored are dropped without an error. The standard value, archive for a
    // file and none for a folder, is kept as the absence of an entry. Setting 0x21 on a file
    // stores it and setting 0x20 removes the entry, while 0x80 masks to 0, which is not a file's
    // standard and is stored as "00".
    uint32_t keep = attributes & kStoredAttributes;
    uint32_t standard = h.isDirectory ? 0u : uint32_t{FILE_ATTRIBUTE_ARCHIVE};
    std::optional<uint32_t> stored;
    if (keep != standard) stored = keep;
    if (!attributes_.Set(h.key, h.Relative(), stored)) return Fail(ERROR_ACCESS_DENIED);
    if (!h.isDirectory) SetHostReadOnly(h, (keep & FILE_ATTRIBUTE_READONLY) != 0);
    return true;
  }

  // Works out the open flags from the C mode string, then opens in one of two ways: directly when
  // each part matches the stored spelling, otherwise after a full lookup that ignores case. The
  // mode is text unless it contains 'b'. On failure the code goes both to lastError_ and to
  // `error`.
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
    // An existing file whose path matches exactly opens without a lookup per part; a
    // read-only one, a new one and one that matches only without regard to case are left to
    // the steps below.
    UniqueFd fd;
    // The stored read-only mark has to be checked before this open, because for mode 'w' the flags
    // hold O_TRUNC and the open itself would empty the file. O_CREAT is not set yet, so a missing
    // file fails here and goes on to the steps below.
    if (p.drive && !p.IsRoot() && !(writes && StoredReadOnly(p))) {
      UniqueFd folder = OpenExactFolder(DriveFolder(p.drive), p.parts, p.parts.size() - 1);
      if (folder.valid()) fd = OpenInFolder(folder.get(), p.parts.back(), flags);
    }
    bool created = false;
    if (!fd.valid()) {
      StationPath h;
      if (!Locate(p, h)) return fail(ERROR_PATH_NOT_FOUND);
      // Noted before the open creates the file, since afterwards a new file could not be told from
      // an old one. It decides whether the stream is stamped without a write.
      created = !h.exists;
      if (p.IsRoot() || (h.exists && h.isDirectory)) return fail(ERROR_ACCESS_DENIED);
      if (!h.exists && base == 'r') return fail(ERROR_FILE_NOT_FOUND);
      if (writes && h.exists && (StoredAttributes(h.key, false) & FILE_ATTRIBUTE_READONLY)) {
        return fail(ERROR_ACCESS_DENIED);
      }
      // When the drive had no folder, `h` holds none to create the file in. The path is therefore
      // located a second time once the folder is made.
      if (writes && h.rootMissing && (!MakeRoot(p) || !Locate(p, h))) {
        return fail(ERROR_PATH_NOT_FOUND);
      }
      if (base != 'r') flags |= O_CREAT;
      fd = OpenInFolder(h.folder.get(), h.name, flags, 0666);
      if (!fd.valid()) return fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    }
    if (base == 'a') lseek(fd.get(), 0, SEEK_END);  // as fopen: the position starts at the end
    std::string m(1, base);
    if (plus) m += '+';
    // Stdio works in binary in all cases; SimStream does the text translation itself.
    m += 'b';
    FILE* f = fdopen(fd.get(), m.c_str());
    if (!f) return fail(ERROR_NOT_ENOUGH_MEMORY);
    // Given up only after fdopen has succeeded. Until then `fd` still owns the descriptor and
    // closes it on the failure return.
    fd.release();
    auto stream = std::make_unique<SimStream>(f, !binary, budget_, p.drive);
    // Creating or emptying a file sets its time even when nothing is written.
    if (writes && fixedNow_) stream->StampOnClose(*fixedNow_, base == 'w' || created);
    return stream;
  }

  bool DeleteFile(std::string_view path) override {
    StationPath h;
    long e = Resolve(path, h);
    if (e == ERROR_SUCCESS && !h.exists) e = ERROR_FILE_NOT_FOUND;
    if (e == ERROR_SUCCESS && h.isDirectory) e = ERROR_ACCESS_DENIED;
    if (e == ERROR_SUCCESS && (StoredAttributes(h.key, false) & FILE_ATTRIBUTE_READONLY)) {
      e = ERROR_ACCESS_DENIED;
    }
    if (e != ERROR_SUCCESS) return Fail(e);
    budget_->Change();
    if (unlinkat(h.folder.get(), h.name.c_str(), 0) != 0) return Fail(ERROR_ACCESS_DENIED);
    // Without this, a new file of the same name would take over the attributes of the deleted one.
    attributes_.Set(h.key, "", std::nullopt);
    return true;
  }

  bool MoveFile(std::string_view from, std::string_view to) override {
    return MoveFileEx(from, to, 0);
  }

  // Both ends are resolved before anything changes. The target may be missing, an existing file
  // that may be replaced, or the source itself in another spelling. A folder is neither replaced
  // nor put in place of a file. With a missing target, the rename itself refuses a name that has
  // turned up since the check.
  bool MoveFileEx(std::string_view from, std::string_view to, uint32_t flags) override {
    StationPath a, b;
    WinPath pa, pb;
    long e = Resolve(from, a, &pa);
    if (e == ERROR_SUCCESS && !a.exists) e = ERROR_FILE_NOT_FOUND;
    if (e != ERROR_SUCCESS) return Fail(e);
    e = Resolve(to, b, &pb);
    if (e != ERROR_SUCCESS) return Fail(e);
    if (pb.IsRoot() || pa.IsRoot()) return Fail(ERROR_ACCESS_DENIED);
    const bool sameFile = b.exists && b.Relative() == a.Relative();
    std::string target = b.name;
    unsigned mode = RENAME_NOREPLACE;
    if (sameFile) {
      // A change of case only.
      target = pb.parts.back();
      mode = 0;
    } else if (b.exists) {
      if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
      if (b.isDirectory || a.isDirectory ||
          (StoredAttributes(b.key, false) & FILE_ATTRIBUTE_READONLY)) {
        return Fail(ERROR_ACCESS_DENIED);
      }
      mode = 0;
    }
    if (b.rootMissing && (!MakeRoot(pb) || !Locate(pb, b))) return Fail(ERROR_PATH_NOT_FOUND);
    budget_->Change();
    if (Rename(a.folder.get(), a.name, b.folder.get(), target, mode) != 0) {
      return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
    }
    // Live listings keep the text of their folder, which this move may have made untrue. Raising
    // the number stops OpenChildListing from opening through any of them.
    ++listings_->generation;
    // Set before the next line, so that the path stored with the attributes has the new spelling.
    b.stored.back() = target;
    attributes_.Move(a.key, b.key, b.Relative());
    return true;
  }

  bool CreateDirectory(std::string_view path) override {
    StationPath h;
    WinPath p;
    long e = Resolve(path, h, &p);
    if (e == ERROR_SUCCESS && h.exists) e = ERROR_ALREADY_EXISTS;
    if (e != ERROR_SUCCESS) return Fail(e);
    if (h.rootMissing && (!MakeRoot(p) || !Locate(p, h))) return Fail(ERROR_PATH_NOT_FOUND);
    budget_->Change();
    if (mkdirat(h.folder.get(), h.name.c_str(), 0777) != 0) return Fail(ERROR_ACCESS_DENIED);
    return true;
  }

  bool RemoveDirectory(std::string_view path) override {
    StationPath h;
    WinPath p;
    long e = Resolve(path, h, &p);
    // A plain file gets the same error as a missing path. The root of a drive or share exists but
    // cannot be removed.
    if (e == ERROR_SUCCESS && (!h.exists || !h.isDirectory)) e = ERROR_PATH_NOT_FOUND;
    if (e == ERROR_SUCCESS && p.IsRoot()) e = ERROR_ACCESS_DENIED;
    if (e != ERROR_SUCCESS) return Fail(e);
    budget_->Change();
    if (unlinkat(h.folder.get(), h.name.c_str(), AT_REMOVEDIR) != 0) {
      long why = ERROR_ACCESS_DENIED;
      if (errno == ENOTEMPTY || errno == EEXIST) why = ERROR_DIR_NOT_EMPTY;
      return Fail(why);
    }
    ++listings_->generation;
    // The folder was empty, so its own entry is the one to drop.
    attributes_.Set(h.key, "", std::nullopt);
    return true;
  }

  std::string GetCurrentDirectory() override { return current_; }

  // Keeps the text of the path and no descriptor. Later relative paths are joined to this text and
  // looked up afresh.
  bool SetCurrentDirectory(std::string_view path) override {
    StationPath h;
    WinPath p;
    long e = Resolve(path, h, &p);
    if (e == ERROR_SUCCESS && (!h.exists || !h.isDirectory)) e = ERROR_PATH_NOT_FOUND;
    if (e != ERROR_SUCCESS) return Fail(e);
    current_ = p.Text();
    return true;
  }

  long GetLastError() override { return lastError_; }

  // The source is opened before the target is touched, and the data goes to a temporary file that
  // replaces the target at the end. A failed copy therefore leaves an old target in place. A
  // source with other than the standard attributes passes them on through SetFileAttributes, which
  // counts as a second change.
  bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) override {
    WinPath src, dst;
    if (!Parse(from, src) || src.IsRoot() || !Parse(to, dst) || dst.IsRoot()) {
      return Fail(ERROR_PATH_NOT_FOUND);
    }
    const uint32_t attributes = StoredAttributes(StationKey(src), false);
    StationPath s, d;
    if (!Locate(src, s)) return Fail(ERROR_PATH_NOT_FOUND);
    if (!s.exists || s.isDirectory) return Fail(ERROR_FILE_NOT_FOUND);
    UniqueFd in = OpenInFolder(s.folder.get(), s.name, O_RDONLY);
    if (!in.valid()) return Fail(ERROR_FILE_NOT_FOUND);
    if (!Locate(dst, d) || (d.rootMissing && (!MakeRoot(dst) || !Locate(dst, d)))) {
      return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (d.exists) {
      if (d.isDirectory || (StoredAttributes(d.key, false) & FILE_ATTRIBUTE_READONLY)) {
        return Fail(ERROR_ACCESS_DENIED);
      }
      if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    }
    budget_->Change();
    if (!CopyAside(in.get(), d.folder.get(), d.name)) return Fail(ERROR_WRITE_FAULT);
    if (attributes != FILE_ATTRIBUTE_ARCHIVE) SetFileAttributes(to, attributes);
    return true;
  }

  // The descriptor returned belongs to the caller, who must close it. It is -1 when the path is no
  // existing folder, including a declared drive whose folder has not been made.
  int OpenHostFolder(std::string_view path) override {
    WinPath p;
    StationPath h;
    if (!Parse(path, p) || !Locate(p, h) || h.rootMissing || !h.exists || !h.isDirectory) {
      return -1;
    }
    if (p.IsRoot()) return h.folder.release();
    return OpenInFolder(h.folder.get(), h.name, O_RDONLY | O_DIRECTORY).release();
  }

 private:
  // Copies the open file `in` to `name` in the folder `dirFd`: written to a temporary name
  // beside it, given the source's time, then renamed over the old file.
  static bool CopyAside(int in, int dirFd, const std::string& name) {
    // The process id in the temporary name keeps two processes that copy to the same target from
    // writing into one file.
    return ReplaceFile(dirFd, name, name + ".~" + std::to_string(getpid()), [in](int out) {
      std::vector<char> buffer(65536);
      for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(got)))) return false;
      }
      struct stat st;
      if (fstat(in, &st) == 0) {
        // The source's last-write time is copied with its full fraction of a second, and the
        // access time is left alone. A failure to set it does not fail the copy.
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        futimens(out, times);
      }
      return true;
    });
  }

  bool Fail(long e) {
    lastError_ = e;
    return false;
  }

  // Joins a relative path to the current directory. A drive the station does not have is refused
  // here, which is why DriveSizes can use drives_.at; shares pass and are checked in Locate.
  bool Parse(std::string_view path, WinPath& p) {
    if (!ParseWinPath(path, current_, p)) return false;
    return !p.drive || drives_.count(p.drive);
  }

  // The path on the station, its folders opened one by one from the drive's folder (kept
  // open) or the share's. A share that is not there is no path.
  bool Locate(const WinPath& p, StationPath& h) {
    if (!p.drive) {
      if (!station_->valid() || !FindStationPath(station_->get(), p, h)) return false;
      return !h.rootMissing;
    }
    // With the drive's folder open, the lookup starts from it and `h` is filled anew, as callers
    // pass the same one again after MakeRoot. A negative value leads to the lookup from the
    // station folder, which reports a drive without a folder through rootMissing. driveNames_ is
    // set only once DriveFolder has succeeded.
    const int root = DriveFolder(p.drive);
    if (root < 0) return station_->valid() && FindStationPath(station_->get(), p, h);
    h = StationPath{};
    h.key = StationKey(p);
    h.stored = {"drives", driveNames_[p.drive - 'A']};
    return FindBelowRoot(root, p, h);
  }

  // Success means that the path could be located, not that something is there. A new file needs
  // that case, so callers have to test h.exists themselves.
  long Resolve(std::string_view path, StationPath& h, WinPath* parsed = nullptr) {
    WinPath p;
    if (!Parse(path, p) || !Locate(p, h)) return ERROR_PATH_NOT_FOUND;
    if (parsed) *parsed = std::move(p);
    return ERROR_SUCCESS;
  }

  // A drive listed in [drives] without its folder gets one when something is written to it;
  // something else by that name (a link, a file) is never written through.
  bool MakeRoot(const WinPath& p) {
    if (!p.drive || !station_->valid()) return false;
    UniqueFd root = OpenFolderPath(station_->get(), {"drives", std::string(1, p.drive)}, true);
    return root.valid();
  }

  // The drive's folder, opened once; -1 while it is missing or is not a plain folder.
  int DriveFolder(char drive) {
    if (drive < 'A' || drive > 'Z' || !station_->valid()) return -1;
    UniqueFd& fd = driveFds_[drive - 'A'];
    if (!fd.valid()) {
      std::vector<std::string> stored;
      WinPath p;
      p.drive = drive;
      fd = OpenPathRoot(station_->get(), p, stored);
      if (fd.valid()) driveNames_[drive - 'A'] = stored.back();
    }
    return fd.get();
  }

  // Returns 0 or -1 with errno set, like the system call. The fallback sets EEXIST itself, so that
  // MoveFileEx reports an existing target the same way on each file system. The check does not
  // follow links, so a link that points nowhere also counts as existing.
  static int Rename(int fromDir, const std::string& from, int toDir, const std::string& to,
                    unsigned mode) {
    int rc = renameat2(fromDir, from.c_str(), toDir, to.c_str(), mode);
    if (rc != 0 && mode == RENAME_NOREPLACE && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: the check before it has to do.
      struct stat st;
      if (fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
      }
      rc = renameat(fromDir, from.c_str(), toDir, to.c_str());
    }
    return rc;
  }

  // Read-only also makes the host file read-only. Changed through a descriptor of the file
  // itself, so a link put in its place is never followed.
  static void SetHostReadOnly(const StationPath& h, bool readOnly) {
    UniqueFd fd = OpenInFolder(h.folder.get(), h.name, O_RDONLY);
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0) return;
    mode_t mode = st.st_mode & 07777;
    // Read-only removes all three write bits, but clearing it gives back just the owner's: 0664
    // becomes 0444 and then 0644.
    mode_t want = readOnly ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    if (want != mode) fchmod(fd.get(), want);
  }

  // Answers from the key alone without touching the host, which lets Open ask before its direct
  // way. With an empty store the key is not even built.
  bool StoredReadOnly(const WinPath& p) const {
    return !attributes_.Empty() &&
           (StoredAttributes(StationKey(p), false) & FILE_ATTRIBUTE_READONLY);
  }

  // Combines what is stored with what the host says about the kind. A folder always has the
  // directory bit; a file without an entry has archive, while one stored as 0 reports 0.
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
    const int folder = DriveFolder(p.drive);
    if (folder < 0 || fstatvfs(folder, &vfs) != 0) {
      lastError_ = ERROR_NOT_READY;
      return false;
    }
    sizes.totalBytes = d->total.value_or(static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize);
    // f_bavail leaves out the blocks reserved for privileged users and f_bfree includes them, so
    // the caller's free space can be smaller than the total free space. A given size replaces
    // both.
    sizes.freeBytesToCaller = d->free.value_or(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize);
    sizes.totalFreeBytes = d->free.value_or(static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize);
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
    // The prefix is compared with its exact case. The length test also makes sure that `rest`
    // below has at least one character.
    if (parent.generation != listings_->generation || pattern.size() <= text.size() ||
        pattern.compare(0, text.size(), text) != 0) {
      return false;
    }
    std::string_view rest = pattern.substr(text.size());
    // A root ends in a backslash and other folders do not. For "C:\DOS" the pattern
    // "C:\DOS\SUB\*.*" leaves "\SUB\*.*"; "C:\DOSX\*" leaves "X\*" and is refused, as it belongs
    // to another folder.
    if (text.back() != '\\') {
      if (rest[0] != '\\') return false;
      rest.remove_prefix(1);
    }
    const size_t slash = rest.find('\\');
    // Exactly one backslash must remain, between the name and the pattern. A NUL is refused
    // because the name is passed on as a C string and would end there.
    if (slash == std::string_view::npos || rest.find('\\', slash + 1) != std::string_view::npos ||
        rest.find('/') != std::string_view::npos || rest.find('\0') != std::string_view::npos) {
      return false;
    }
    const std::string_view name = rest.substr(0, slash), match = rest.substr(slash + 1);
    if (!IsStationName(name) || match.empty() || match == "." || match == "..") return false;
    const std::string child(name);
    UniqueFd fd = OpenInFolder(parent.fd, child, O_RDONLY | O_DIRECTORY);
    if (!fd.valid()) return false;
    out.text = text;
    if (text.back() != '\\') out.text += '\\';
    out.text += child;
    out.key = parent.key + "/" + crt::ToUpper(child);
    out.stored = parent.stored;
    out.stored.push_back(child);
    out.fd = fd.release();
    out.generation = parent.generation;
    namePattern.assign(match);
    return true;
  }

  // The entries of the open folder `dir` that match `namePattern`; links and names that are
  // no station names are left out. A read that fails ends the listing, as it ends readdir.
  void ReadListing(const ListingDir& dir, const std::string& namePattern,
                   std::vector<Entry>& entries) {
    if (readBuffer_.empty()) readBuffer_.resize(32768);
    for (;;) {
      const ssize_t got = getdents64(dir.fd, readBuffer_.data(), readBuffer_.size());
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const char* record = readBuffer_.data() + at;
        unsigned short length = 0;
        // Copied out by bytes, as the buffer of chars promises no alignment for the field. A
        // length of 0 would keep the loop at the same record for ever.
        std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
        if (length == 0) return;
        at += length;
        const unsigned char type = static_cast<unsigned char>(record[offsetof(dirent64, d_type)]);
        const char* name = record + offsetof(dirent64, d_name);
        const std::string_view n = name;
        if (type == DT_LNK || !IsStationName(n) || !MatchPattern(namePattern, n)) continue;
        bool isDir = type == DT_DIR;
        // Some file systems do not fill in the type, and the entry is then looked up by itself,
        // again without following a link.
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

  std::shared_ptr<const UniqueFd> station_;
  bool win95_ = false;
  // Indexed by letter minus 'A', as is driveNames_; opened on first use and closed with this
  // object.
  UniqueFd driveFds_[26];
  std::string driveNames_[26];  // the drive folders' names as stored: "C" or "c"
  std::map<char, DriveInfo> drives_;
  std::shared_ptr<WriteBudget> budget_;
  AttributeStore attributes_;
  std::shared_ptr<const FileTimePins> pins_;
  std::string current_;
  std::optional<int64_t> fixedNow_;  // [clock] now=, as seconds since 1970 (UTC)
  // Shared with the find handles, each of which takes itself off the list when destroyed and may
  // do so after this object is gone.
  std::shared_ptr<OpenListings> listings_ = std::make_shared<OpenListings>();
  std::vector<char> readBuffer_;  // directory records, for one listing at a time
  // Holds the code of the latest failure; a call that succeeds does not reset it.
  long lastError_ = ERROR_SUCCESS;
};

}  // namespace

// Reads an optional minus, then decimal digits, or hex ones after 0x or 0X; "-0x1F" gives -31. The
// whole text has to be digits: a plus sign, blanks, a suffix, a lone "-" or a bare "0x" returns
// false. `value` is written only on success.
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

// Returns null when any step of Init fails; the partly built object is then discarded and its open
// descriptors are closed.
std::unique_ptr<Files> MakeSimFiles(const IniFile& ini, const std::string& directory,
                                    std::string& error) {
  auto files = std::make_unique<SimFiles>();
  if (!files->Init(ini, directory, error)) return nullptr;
  return files;
}

// Works from the folder alone, without the ini file, so whether [drives] lists the letter plays no
// part. The path must be absolute, as there is no current directory to join it to. An empty string
// means it could not be mapped. h.exists is not looked at, so a result does not promise that the
// file is there.
std::string MapStationPath(const std::string& directory, std::string_view windowsPath) {
  WinPath p;
  StationPath h;
  UniqueFd station = OpenStationFolder(directory);
  if (!station.valid() || !ParseWinPath(windowsPath, "", p) ||
      !FindStationPath(station.get(), p, h)) {
    return "";
  }
  return directory + "/" + h.Relative();
}

}  // namespace platform
