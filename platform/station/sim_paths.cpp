#include "platform/station/sim_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/crt.h"

namespace platform {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

// Looks up `name` in host directory `dir`: the exact name first, then a scan without regard
// to case. Symbolic links count as absent.
bool FindEntry(const std::string& dir, const std::string& name, std::string& found,
               bool& isDirectory) {
  struct stat st;
  std::string exact = dir + "/" + name;
  if (lstat(exact.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    found = name;
    isDirectory = S_ISDIR(st.st_mode);
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == ".." || !crt::EqualNoCase(n, name)) continue;
    std::string candidate = dir + "/" + e->d_name;
    if (lstat(candidate.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    found = e->d_name;
    isDirectory = S_ISDIR(st.st_mode);
    ok = true;
    break;
  }
  closedir(d);
  return ok;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string WinPath::Text() const {
  std::string out;
  if (drive) {
    out = std::string(1, drive) + ":";
  } else {
    out = "\\\\" + server + "\\" + share;
  }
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
  if (path.find('\0') != std::string::npos) return false;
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
    if (!haveBase()) return false;
    out.drive = base.drive;
    out.server = base.server;
    out.share = base.share;
    if (rest.empty() || rest[0] != '\\') out.parts = base.parts;
  }
  SplitInto(rest, out.parts);
  return true;
}

bool MapWinPath(const std::string& directory, const WinPath& path, HostPath& out) {
  out = HostPath{};
  std::string root, key;
  bool rootIsDirectory = false;  // asked once: every listing of a walk maps its path
  if (path.drive) {
    std::string letter(1, path.drive);
    root = directory + "/drives/" + letter;
    rootIsDirectory = IsDirectory(root);
    if (!rootIsDirectory) {
      std::string lower = directory + "/drives/" + static_cast<char>(path.drive - 'A' + 'a');
      if (IsDirectory(lower)) {
        root = lower;
        rootIsDirectory = true;
        letter = lower.substr(lower.size() - 1);
      }
    }
    key = "DRIVES/" + std::string(1, path.drive);
  } else {
    std::string found;
    bool isDir = false;
    std::string servers = directory + "/servers";
    root = servers + "/" + path.server;
    if (FindEntry(servers, path.server, found, isDir) && isDir) {
      root = servers + "/" + found;
      std::string share;
      if (FindEntry(root, path.share, share, isDir) && isDir) {
        root += "/" + share;
      } else {
        root += "/" + path.share;
      }
    } else {
      root += "/" + path.share;
    }
    key = "SERVERS/" + crt::ToUpper(path.server) + "/" + crt::ToUpper(path.share);
    rootIsDirectory = IsDirectory(root);
  }
  if (!rootIsDirectory) {
    out.rootMissing = true;
    out.host = root;
    for (const auto& p : path.parts) {
      out.host += "/" + p;
      key += "/" + crt::ToUpper(p);
    }
    out.key = key;
    out.isDirectory = path.parts.empty();
    out.exists = path.parts.empty();
    return path.parts.size() <= 1;
  }
  std::string host = root;
  bool isDir = true;
  for (size_t i = 0; i < path.parts.size(); ++i) {
    const std::string& part = path.parts[i];
    std::string found;
    key += "/" + crt::ToUpper(part);
    if (!isDir) return false;  // a file in the middle of the path
    if (FindEntry(host, part, found, isDir)) {
      host += "/" + found;
      continue;
    }
    if (i + 1 < path.parts.size()) return false;
    out.host = host + "/" + part;
    out.key = key;
    return true;
  }
  out.host = host;
  out.key = key;
  out.exists = true;
  out.isDirectory = isDir;
  return true;
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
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
