// Windows paths on a station: parsing, normalisation and the mapping onto the drive folders.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/station/confined_open.h"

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

// A parsed path found on the station: the folder that holds its last part, open, and the
// part as it is stored there. Nothing is looked up by a host path: each folder is opened
// relative to the one before it (platform/station/confined_open.h).
struct StationPath {
  UniqueFd folder;       // holds the last part; for a root path, the root folder itself
  std::string name;      // the last part as stored (as given when missing); empty for a root
  std::vector<std::string> stored;  // the path below the station folder, as stored
  std::string key;       // the attribute key: upper case, "DRIVES/C/WINDOWS/WIN.INI"
  bool rootMissing = false;  // the drive or share folder itself is not there
  bool exists = false;
  bool isDirectory = false;

  std::string Relative() const;  // `stored` joined with '/': "drives/C/WINDOWS/win.ini"
};

// The attribute key of a parsed path.
std::string StationKey(const WinPath& path);

// The drive or share folder of `path` in the station folder `stationFd`: drives/<LETTER>
// (or its lower-case letter), servers/<SERVER>/<SHARE> matched without regard to case. Its
// parts go to `stored` (as given when missing). -1 when it is not there.
UniqueFd OpenPathRoot(int stationFd, const WinPath& path, std::vector<std::string>& stored);

// Finds the parts of `path` below its open root folder `rootFd`: every part but the last must
// be a folder; the last may be missing. False when a folder on the way is missing, a file or
// a link, or a part is no station name.
bool FindBelowRoot(int rootFd, const WinPath& path, StationPath& out);

// OpenPathRoot, then FindBelowRoot. A missing root gives `rootMissing` (true only for a path
// of at most one part, which a write may create).
bool FindStationPath(int stationFd, const WinPath& path, StationPath& out);

// Windows name matching with '*' and '?', without regard to case; "*.*" matches every name
// and "NAME.*" also matches "NAME".
bool MatchPattern(std::string_view pattern, std::string_view name);

}  // namespace platform
