/*
 * Supplies the callbacks SQLite uses for file work and turns a descriptor-and-name string into
 * openat, fstatat and unlinkat calls. ConfinedVfsName registers g_vfs; SQLite then passes the
 * string built by ConfinedFileName to Open, Delete and Access, which take it apart with Split.
 * Open fills a ConfinedFile and attaches kMethods, through which later reads, writes and syncs
 * reach the descriptor. The folder descriptor is borrowed and must stay open as long as SQLite may
 * touch the database or its journal.
 */
#include "platform/datalane/confined_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

namespace platform::datalane {
namespace {

// SQLite allocates szOsFile bytes and passes them around as sqlite3_file*, so base has to stay the
// first member for the cast in Of to hold.
struct ConfinedFile {
  sqlite3_file base;
  int fd;
  int lock;
};

// "<fd>/<name>" back into its parts; false for any other form.
bool Split(const char* path, int& folderFd, const char*& name) {
  // "7/main.db" gives descriptor 7 and the name "main.db", which points into path and lives no
  // longer than it. "7/a/b", "/a", "7/" and "7x/a" are refused; in the last one from_chars stops
  // before the slash.
  if (!path) return false;
  const char* slash = std::strchr(path, '/');
  if (!slash || slash == path || !slash[1] || std::strchr(slash + 1, '/')) return false;
  auto [end, ec] = std::from_chars(path, slash, folderFd);
  if (ec != std::errc() || end != slash || folderFd < 0) return false;
  name = slash + 1;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

ConfinedFile* Of(sqlite3_file* f) { return reinterpret_cast<ConfinedFile*>(f); }

int Close(sqlite3_file* f) {
  ConfinedFile* file = Of(f);
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
  return SQLITE_OK;
}

int Read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  char* p = static_cast<char*>(out);
  size_t done = 0;
  while (done < static_cast<size_t>(amount)) {
    const ssize_t got = pread(Of(f)->fd, p + done, static_cast<size_t>(amount) - done,
                              static_cast<off_t>(offset + static_cast<sqlite3_int64>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SQLITE_IOERR_READ;
    // SQLite expects the unread tail zeroed on a short read: 100 bytes asked from a file of 40
    // clear bytes 40 to 99.
    if (got == 0) {
      std::memset(p + done, 0, static_cast<size_t>(amount) - done);
      return SQLITE_IOERR_SHORT_READ;
    }
    done += static_cast<size_t>(got);
  }
  return SQLITE_OK;
}

int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < static_cast<size_t>(amount)) {
    const ssize_t put = pwrite(Of(f)->fd, p + done, static_cast<size_t>(amount) - done,
                               static_cast<off_t>(offset + static_cast<sqlite3_int64>(done)));
    if (put < 0 && errno == EINTR) continue;
    // A full disk or quota has its own code, so SQLite can report it apart from other write
    // faults. A partial pwrite merely moves done forward.
    if (put < 0 && (errno == ENOSPC || errno == EDQUOT)) return SQLITE_FULL;
    if (put <= 0) return SQLITE_IOERR_WRITE;
    done += static_cast<size_t>(put);
  }
  return SQLITE_OK;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return ftruncate(Of(f)->fd, static_cast<off_t>(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int Sync(sqlite3_file* f, int flags) {
  const int rc = (flags & SQLITE_SYNC_DATAONLY) ? fdatasync(Of(f)->fd) : fsync(Of(f)->fd);
  return rc == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  struct stat st;
  if (fstat(Of(f)->fd, &st) != 0) return SQLITE_IOERR_FSTAT;
  *size = st.st_size;
  return SQLITE_OK;
}

// The process lock on the main file keeps every other process out, so the SQLite lock levels
// need no further host locks; no other connection can hold a reserved lock.
int Lock(sqlite3_file* f, int level) {
  if (level > Of(f)->lock) Of(f)->lock = level;
  return SQLITE_OK;
}
int Unlock(sqlite3_file* f, int level) {
  if (level < Of(f)->lock) Of(f)->lock = level;
  return SQLITE_OK;
}
int CheckReservedLock(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}
int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file*) { return 4096; }
int DeviceCharacteristics(sqlite3_file*) { return 0; }

const sqlite3_io_methods kMethods = {
    1,        Close,    Read,      Write,      Truncate,          Sync,
    FileSize, Lock,     Unlock,    CheckReservedLock, FileControl, SectorSize,
    DeviceCharacteristics,
};

int Open(sqlite3_vfs*, const char* path, sqlite3_file* f, int flags, int* outFlags) {
  ConfinedFile* file = Of(f);
  // SQLite calls xClose only when pMethods is set, so it stays null until Open has succeeded, and
  // the failure paths below close fd themselves.
  file->base.pMethods = nullptr;
  file->fd = -1;
  file->lock = SQLITE_LOCK_NONE;
  int fd = -1;
  if (!path) {
    // A temporary file without a name: kept in memory.
    fd = memfd_create("datalane-temp", MFD_CLOEXEC);
  } else {
    int folderFd = -1;
    const char* name = nullptr;
    if (!Split(path, folderFd, name)) return SQLITE_CANTOPEN;
    int openFlags = O_NOFOLLOW | O_CLOEXEC;
    openFlags |= (flags & SQLITE_OPEN_READWRITE) ? O_RDWR : O_RDONLY;
    if (flags & SQLITE_OPEN_CREATE) openFlags |= O_CREAT;
    if (flags & SQLITE_OPEN_EXCLUSIVE) openFlags |= O_EXCL;
    fd = openat(folderFd, name, openFlags, 0666);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return SQLITE_CANTOPEN;
      }
      // The lock does not wait: a file held elsewhere gives SQLITE_BUSY at once. It belongs to
      // this one open file, so a second open within the same process is refused too, and closing
      // the descriptor gives it up.
      if ((flags & SQLITE_OPEN_MAIN_DB) && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return SQLITE_BUSY;
      }
      // Once unlinked, the contents live on until the descriptor is closed.
      if (flags & SQLITE_OPEN_DELETEONCLOSE) unlinkat(folderFd, name, 0);
    }
  }
  if (fd < 0) return SQLITE_CANTOPEN;
  file->fd = fd;
  file->base.pMethods = &kMethods;
  if (outFlags) *outFlags = flags;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* path, int syncDir) {
  int folderFd = -1;
  const char* name = nullptr;
  if (!Split(path, folderFd, name)) return SQLITE_IOERR_DELETE;
  if (unlinkat(folderFd, name, 0) != 0) {
    return errno == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
  }
  // Syncing the folder makes the removal itself durable; with a rollback journal, it is the
  // journal's removal that completes a commit.
  if (syncDir) fsync(folderFd);
  return SQLITE_OK;
}

int Access(sqlite3_vfs*, const char* path, int what, int* out) {
  *out = 0;
  int folderFd = -1;
  const char* name = nullptr;
  if (!Split(path, folderFd, name)) return SQLITE_OK;
  struct stat st;
  if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
    return SQLITE_OK;
  }
  // An empty regular file counts as missing, so an empty journal is not taken for one to roll
  // back.
  if (what == SQLITE_ACCESS_EXISTS) {
    *out = !S_ISREG(st.st_mode) || st.st_size > 0;
  } else {
    *out = faccessat(folderFd, name, what == SQLITE_ACCESS_READWRITE ? (R_OK | W_OK) : R_OK,
                     AT_SYMLINK_NOFOLLOW) == 0;
  }
  return SQLITE_OK;
}

int FullPathname(sqlite3_vfs*, const char* path, int size, char* out) {
  const size_t n = std::strlen(path);
  if (n + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, path, n + 1);
  return SQLITE_OK;
}

// Null asks for the default file system. g_vfs is registered as a non-default one, so the calls
// below do not come back to themselves.
sqlite3_vfs* Host() { return sqlite3_vfs_find(nullptr); }

int Randomness(sqlite3_vfs*, int n, char* out) { return Host()->xRandomness(Host(), n, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return Host()->xSleep(Host(), microseconds); }
int CurrentTime(sqlite3_vfs*, double* now) { return Host()->xCurrentTime(Host(), now); }
int LastError(sqlite3_vfs*, int n, char* out) { return Host()->xGetLastError(Host(), n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  return Host()->xCurrentTimeInt64(Host(), now);
}

sqlite3_vfs g_vfs = {
    2,                     // iVersion
    sizeof(ConfinedFile),  // szOsFile
    512,                   // mxPathname
    nullptr,               // pNext
    "datalane-confined",   // zName
    nullptr,               // pAppData
    Open,      Delete,    Access,  FullPathname,
    nullptr,   nullptr,   nullptr, nullptr,  // no loadable extensions
    Randomness, Sleep,    CurrentTime, LastError,
    CurrentTimeInt64,
    nullptr,   nullptr,   nullptr,
};

}  // namespace

const char* ConfinedVfsName() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_vfs_register(&g_vfs, 0); });
  return g_vfs.zName;
}

std::string ConfinedFileName(int folderFd, const std::string& name) {
  return std::to_string(folderFd) + "/" + name;
}

}  // namespace platform::datalane
