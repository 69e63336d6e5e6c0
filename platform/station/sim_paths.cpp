/*
 * Turns Windows path text into a root with components and looks those components up in the
 * station's folder tree. ParseWinPath produces a WinPath, from which StationKey derives the
 * attribute key. FindStationPath opens the root and hands its descriptor to FindBelowRoot. Both
 * steps append to the same `stored` list, so the root has to come first. MatchPattern stands apart
 * and compares names without touching the disk.
 */
#include "platform/station/sim_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/crt.h"

namespace platform {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends to whatever `parts` already holds, so a caller can preload the current directory: with
// {"DOS"}, the text "..\WINDOWS" leaves {"WINDOWS"}. Doubled, leading and trailing backslashes
// yield empty pieces, which are dropped.
void SplitInto(std::string_view rest, std::vector<std::string>& parts) {
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find('\\', pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    pos = end + 1;
  }
}

}  // namespace

std::string WinPath::Text() const {
  std::string out;
  if (drive) {
    out = std::string(1, drive) + ":";
  } else {
    out = "\\\\" + server + "\\" + share;
  }
  // A drive root keeps its trailing backslash, since "C:" alone would parse as drive-relative; a
  // share root has none.
  if (parts.empty()) return drive ? out + "\\" : out;
  for (const auto& p : parts) out += "\\" + p;
  return out;
}

bool ParseWinPath(std::string_view input, std::string_view current, WinPath& out) {
  std::string path(input);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  out = WinPath{};
  // Host calls such as openat end a name at the first NUL, so one inside the path would cut it
  // short.
  if (path.find('\0') != std::string::npos) return false;
  // In "\\FS1\SYS\PUBLIC", s1 is 5 and s2 is 9, giving server "FS1", share "SYS" and the rest
  // "PUBLIC". Server and share later serve as folder names, so "." and ".." are refused for both.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t s1 = path.find('\\', 2);
    if (s1 == std::string::npos || s1 == 2) return false;
    size_t s2 = path.find('\\', s1 + 1);
    std::string share =
        path.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
    if (share.empty() || share == "." || share == "..") return false;
    out.server = path.substr(2, s1 - 2);
    if (out.server == "." || out.server == "..") return false;
    out.share = share;
    if (s2 != std::string::npos) SplitInto(std::string_view(path).substr(s2 + 1), out.parts);
    return true;
  }
  bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                  ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  WinPath base;
  // The current directory is parsed only for a path that is relative to it.
  auto haveBase = [&] {
    // The inner call gets an empty current directory, so the recursion goes one level deep at most
    // and a relative `current` fails.
    return !current.empty() && current != input && ParseWinPath(current, "", base);
  };
  std::string_view rest = path;
  if (hasDrive) {
    out.drive = Upper(path[0]);
    rest = std::string_view(path).substr(2);
    if (rest.empty() || rest[0] != '\\') {
      // "C:NAME" is relative to the current directory when it is on that drive.
      if (haveBase() && base.drive == out.drive) out.parts = base.parts;
    }
  } else {
    // Without a drive letter the root can come only from the current directory. A path such as
    // "C:NAME" needs no base: with the current directory on D: it becomes "C:\NAME".
    if (!haveBase()) return false;
    out.drive = base.drive;
    out.server = base.server;
    out.share = base.share;
    // A rooted path such as "\TEMP" takes the drive or share of the base but not its components.
    if (rest.empty() || rest[0] != '\\') out.parts = base.parts;
  }
  SplitInto(rest, out.parts);
  return true;
}

std::string StationPath::Relative() const {
  std::string out;
  for (const std::string& part : stored) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Spellings that differ only in case give the same key. The drive letter is used as it stands
// because ParseWinPath has already made it upper case.
std::string StationKey(const WinPath& path) {
  std::string key = path.drive ? "DRIVES/" + std::string(1, path.drive)
                               : "SERVERS/" + crt::ToUpper(path.server) + "/" +
                                     crt::ToUpper(path.share);
  for (const std::string& part : path.parts) key.append("/").append(crt::ToUpper(part));
  return key;
}

UniqueFd OpenPathRoot(int stationFd, const WinPath& path, std::vector<std::string>& stored) {
  std::vector<std::string> names;
  if (path.drive) {
    names = {"drives", std::string(1, path.drive)};
  } else {
    names = {"servers", path.server, path.share};
  }
  // A drive folder is its letter in either case; server and share names in any case.
  stored.clear();
  UniqueFd root = OpenFolderPath(stationFd, names, false, &stored);
  // `stored` holds the names matched before the lookup failed; its size tells where the unmatched
  // ones begin, and those are added as given.
  if (!root.valid()) stored.insert(stored.end(), names.begin() + stored.size(), names.end());
  return root;
}

bool FindBelowRoot(int rootFd, const WinPath& path, StationPath& out) {
  const std::vector<std::string>& parts = path.parts;
  // Every part is checked before anything is opened, so a bad name late in the path fails without
  // a partial walk.
  for (const std::string& part : parts) {
    if (!IsStationName(part)) return false;
  }
  if (parts.empty()) {
    // Opening "." gives the result a descriptor of its own, while `rootFd` stays with the caller.
    out.folder = UniqueFd(openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    out.name.clear();
    out.exists = out.isDirectory = out.folder.valid();
    return out.exists;
  }
  const size_t depth = parts.size() - 1;
  // Spelt exactly as stored, the folders open in one confined lookup; otherwise one by one.
  UniqueFd folder = OpenExactFolder(rootFd, parts, depth);
  if (folder.valid()) {
    for (size_t i = 0; i < depth; ++i) out.stored.push_back(parts[i]);
  } else {
    std::vector<std::string> folders(parts.begin(), parts.begin() + static_cast<long>(depth));
    folder = OpenFolderPath(rootFd, folders, false, &out.stored);
    if (!folder.valid()) return false;
  }
  FolderEntry entry;
  // A missing last part still returns true with `exists` false, which lets a caller create it in
  // the open folder under the name given.
  out.exists = FindInFolder(folder.get(), parts.back(), entry);
  out.name = out.exists ? entry.name : parts.back();
  out.isDirectory = out.exists && entry.isDirectory;
  out.stored.push_back(out.name);
  out.folder = std::move(folder);
  return true;
}

bool FindStationPath(int stationFd, const WinPath& path, StationPath& out) {
  out = StationPath{};
  out.key = StationKey(path);
  UniqueFd root = OpenPathRoot(stationFd, path, out.stored);
  if (!root.valid()) {
    out.rootMissing = true;
    for (const std::string& part : path.parts) out.stored.push_back(part);
    if (!path.parts.empty()) out.name = path.parts.back();
    // A path that is only the root counts as an existing directory even here, where no folder was
    // opened, so callers must look at `rootMissing` before using `folder`.
    out.exists = out.isDirectory = path.parts.empty();
    return path.parts.size() <= 1;
  }
  return FindBelowRoot(root.get(), path, out);
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  // "README.*" is retried as "README" for a name without a dot. If that fails, the full pattern
  // still goes through the steps below.
  if (pattern.size() > 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos &&
      MatchPattern(pattern.substr(0, pattern.size() - 2), name)) {
    return true;
  }
  if (pattern.size() > 1 && pattern.back() == '.' && pattern != "..") {
    // "NAME." and "*." match names without an extension.
    if (name.find('.') != std::string_view::npos && name != "." && name != "..") return false;
    return MatchPattern(pattern.substr(0, pattern.size() - 1), name);
  }
  // Iterative glob with backtracking on the last '*'.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' takes one more character and matching resumes after it. For
      // "*AB" against "AAB", the first try fails at the second 'A'; the star then takes the first
      // 'A' and the rest matches.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace platform
