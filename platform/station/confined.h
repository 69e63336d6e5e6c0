// Host folders of a station reached without ever following a link: each component is opened
// relative to its parent's descriptor with O_NOFOLLOW, matched exactly first and then without
// regard to case. The one place where the station's host folders are opened for code that
// needs a descriptor (the database library's SQLite files, file copies).
#pragma once
#include <string>
#include <string_view>

#include "platform/station/sim_paths.h"

namespace platform {

// The folder `path` names on the station in `directory` (drives/<L>/... or
// servers/<SERVER>/<SHARE>/...), as an open descriptor the caller closes; -1 when it is not
// a folder of the station (missing, a file, or reached only through a link).
int OpenConfinedFolder(const std::string& directory, const WinPath& path);

// The entry `name` of the open folder `folderFd`, matched exactly first, then without regard
// to case; links count as absent. True with the name as stored and whether it is a folder;
// false when there is no such entry.
bool FindConfinedEntry(int folderFd, std::string_view name, std::string& found,
                       bool& isDirectory);

}  // namespace platform
