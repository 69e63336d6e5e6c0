/*
 * Reads a list of pinned file times, answers which time a file shows, and checks a station against
 * the list. Parse turns the text into a map from upper-case path to UTC seconds plus the lines as
 * written, and Load feeds it from the station folder. TimeOf lets a pin win only over a host time
 * later than the fixed now. CheckFileTimes walks the station with the same keys and notes late
 * files without a pin and lines that matched nothing.
 */
#include "platform/station/file_times.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "platform/clock.h"
#include "platform/crt.h"
#include "platform/station/confined_open.h"
#include "platform/station/sim_core.h"
#include "platform/station/station_file.h"

namespace platform {

FileTime HostFileTime(const timespec& time) {
  FileTime t = UnixToFileTime(time.tv_sec);
  // A tick is 100 nanoseconds, so 1,950 ns add 19 ticks and the rest is dropped.
  t.ticks += static_cast<uint64_t>(time.tv_nsec / 100);
  return t;
}

bool FileTimePins::Load(const std::string& directory, std::optional<int64_t> fixedNow,
                        int32_t utcOffsetMinutes, std::shared_ptr<const FileTimePins>& out,
                        std::string& error) {
  out.reset();
  const UniqueFd station = OpenStationFolder(directory);
  std::string text;
  bool exists = false;
  // Without a list this is a success with a null `out`; a list that exists but could not be read
  // is a failure.
  if (!ReadStationFile(station.get(), "filetimes.lst", text, exists, error)) return !exists;
  return Parse(text, fixedNow, utcOffsetMinutes, out, error);
}

bool FileTimePins::Parse(std::string_view text, std::optional<int64_t> fixedNow,
                         int32_t utcOffsetMinutes, std::shared_ptr<const FileTimePins>& out,
                         std::string& error) {
  out.reset();
  auto pins = std::make_shared<FileTimePins>();
  pins->now_ = fixedNow;
  int number = 0;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string line(text.substr(0, lf));
    // Without a newline the last line takes all that is left, which ends the loop.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    auto fail = [&](const char* what) {
      error = "filetimes.lst:" + std::to_string(number) + ": " + what;
      return false;
    };
    // "YYYY-MM-DD HH:MM:SS" is 19 characters, then one blank and the path.
    int64_t local = 0;
    // The shortest line has 19 characters of time, a blank and one character of path, hence 21.
    if (line.size() < 21 || line[19] != ' ' || !ParseStationTime(line.substr(0, 19), local)) {
      return fail("expected 'YYYY-MM-DD HH:MM:SS <path below the station directory>'");
    }
    std::string path = line.substr(20);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty() || path[0] == '/' || path.find("..") != std::string::npos ||
        path.find('\0') != std::string::npos) {
      return fail("expected a path below the station directory");
    }
    std::string key = crt::ToUpper(path);
    // Local time minus the offset gives UTC: with an offset of 120 minutes, 12:00:00 is stored as
    // 10:00:00. Keys are compared in upper case, so two paths that differ only in case count as
    // the same line.
    if (!pins->times_.emplace(key, local - int64_t{utcOffsetMinutes} * 60).second) {
      return fail("the path has a line already");
    }
    pins->lines_.push_back(Line{number, path, key});
  }
  // Handed out only after the last line parsed; a malformed list leaves `out` null.
  out = std::move(pins);
  return true;
}

std::optional<int64_t> FileTimePins::PinnedTime(std::string_view key) const {
  std::string k(key);
  for (;;) {
    auto it = times_.find(k);
    if (it != times_.end()) return it->second;
    size_t slash = k.find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;
    // Drops the last component and looks again: "DRIVES/C/A.TXT", then "DRIVES/C", then "DRIVES".
    // The nearest line therefore wins over those further up.
    k.resize(slash);
  }
}

FileTime FileTimePins::TimeOf(std::string_view folderKey, std::string_view name,
                              const timespec& host) const {
  // Tested first, so that the usual file costs no key and no lookup.
  if (!Replaces(host)) return HostFileTime(host);
  std::string key(folderKey);
  key += '/';
  key += crt::ToUpper(std::string(name));
  if (std::optional<int64_t> pinned = PinnedTime(key)) return UnixToFileTime(*pinned);
  return HostFileTime(host);
}

FileTimeReport CheckFileTimes(const std::string& directory, const FileTimePins* pins,
                              int64_t fixedNow, size_t limit) {
  FileTimeReport report;
  std::unordered_set<std::string> used;
  size_t walked = 0;
  // Depth first over (folder, key, path below the station); a stack, not recursion. A folder
  // is opened relative to its parent when its turn comes, so the descriptors held are those
  // of the folders on the way down, however many folders one of them holds.
  struct Folder {
    std::shared_ptr<const UniqueFd> parent;
    std::string name, key, path;
  };
  std::vector<Folder> stack;
  const auto station = std::make_shared<const UniqueFd>(OpenStationFolder(directory));
  for (const char* top : {"drives", "servers"}) stack.push_back({station, top, "", top});
  while (!stack.empty() && !report.cut) {
    const Folder folder = std::move(stack.back());
    stack.pop_back();
    // The shared parent descriptor stays open until the last of its waiting subfolders is taken
    // from the stack.
    const auto fd = std::make_shared<const UniqueFd>(
        OpenInFolder(folder.parent->get(), folder.name, O_RDONLY | O_DIRECTORY));
    if (!fd->valid()) continue;
    // An empty key marks one of the two top folders, whose key is its own name in upper case.
    const std::string key = folder.key.empty() ? crt::ToUpper(folder.name) : folder.key;
    if (folder.key.empty()) used.insert(key);  // "drives" and "servers" need no line
    const int listFd = openat(fd->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!d) {
      if (listFd >= 0) close(listFd);
      continue;
    }
    // Sorted, so that the report does not depend on the host's order.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // With a limit of 100, the 101st entry sets `cut`. The names collected so far in this folder
      // are still checked, then the outer loop ends.
      if (++walked > limit) {
        report.cut = true;
        break;
      }
      names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    // Reversed onto the stack, so that folders are walked in the order they were listed.
    std::string firstHere;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      const std::string& name = *it;
      struct stat st;
      // An entry that vanished since the listing is passed over like a link.
      if (fstatat(fd->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          S_ISLNK(st.st_mode)) {
        continue;
      }
      const std::string childKey = key + "/" + crt::ToUpper(name);
      const std::string path = folder.path + "/" + name;
      // Only a line for exactly this entry is marked; a folder's line is marked when the folder
      // itself is met, not through the files it covers.
      if (pins && pins->Pins(childKey)) used.insert(childKey);
      if (S_ISDIR(st.st_mode)) {
        stack.push_back({fd, name, childKey, path});
      } else if (st.st_mtim.tv_sec > fixedNow && !(pins && pins->PinnedTime(childKey))) {
        ++report.unpinned;
        firstHere = path;  // the last one seen in reverse is the folder's first
      }
    }
    // Kept from the first folder walked that has such a file; later folders only add to the count.
    if (report.firstUnpinned.empty()) report.firstUnpinned = firstHere;
  }
  if (pins) {
    for (const FileTimePins::Line& l : pins->Lines()) {
      // The report points into the lines of `pins`, so it must not outlive them. After a cut walk,
      // lines for entries not reached are listed here too.
      if (!used.count(l.key)) report.unusedLines.push_back(&l);
    }
  }
  return report;
}

}  // namespace platform
