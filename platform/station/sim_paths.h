// Windows paths on a station: parsing, normalisation and the mapping onto the drive folders.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct WinPath {
  char drive = 0;                   // 'A'..'Z'; 0 for a UNC path
  std::string server, share;        // \\server\share
  std::vector<std::string> parts;   // components below the root, ".." and "." resolved

  bool IsRoot() const { return parts.empty(); }
  std::string Text() const;  // "C:\DOS\EDIT.COM", "C:\", "\\FS1\SYS\PUBLIC"
};

// Parses `path` (absolute, drive-relative, rooted or relative to `current`, an absolute
// path). '/' counts as '\'. ".." stops at the root. False for a path that names no drive.
bool ParseWinPath(std::string_view path, std::string_view current, WinPath& out);

struct HostPath {
  std::string host;     // the host path (the last component as given when it is missing)
  std::string key;      // the path below the station directory, upper case (attribute key)
  bool rootMissing = false;  // the drive or share folder itself does not exist
  bool exists = false;
  bool isDirectory = false;
};

// Maps a parsed path into the station `directory`: each component matched exactly first,
// then without regard to case; symbolic links are never followed. False when a parent is
// missing or is not a directory (the path cannot exist).
bool MapWinPath(const std::string& directory, const WinPath& path, HostPath& out);

// Windows name matching with '*' and '?', without regard to case; "*.*" matches every name
// and "NAME.*" also matches "NAME".
bool MatchPattern(std::string_view pattern, std::string_view name);

}  // namespace platform
