// A SQLite file system that opens every file relative to an open folder descriptor, never
// by a host path and never through a link. A file name given to SQLite is
// "<descriptor>/<name>"; the journal beside it is reached the same way. The main database
// file is locked for one process at a time (SQLITE_BUSY for a second), so the connection
// runs in exclusive locking mode.
#pragma once
#include <string>

namespace platform::datalane {

// The name of the file system, registered on first use.
const char* ConfinedVfsName();

// The name SQLite is given for `name` in the folder `folderFd`.
std::string ConfinedFileName(int folderFd, const std::string& name);

}  // namespace platform::datalane
