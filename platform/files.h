// Files and drives of the station: drive letters and kinds, free space, directory listings,
// attributes and C-style streams. Paths are Windows paths ("C:\WINDOWS\WIN.INI"); a relative
// path starts at the current directory. Components compare without regard to case.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {

enum : uint32_t {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

enum : uint32_t {
  FILE_ATTRIBUTE_READONLY = 0x01,
  FILE_ATTRIBUTE_HIDDEN = 0x02,
  FILE_ATTRIBUTE_SYSTEM = 0x04,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_ARCHIVE = 0x20,
  FILE_ATTRIBUTE_NORMAL = 0x80,
};

// MoveFileEx flags.
enum : uint32_t {
  MOVEFILE_REPLACE_EXISTING = 0x1,
};

struct DiskFreeSpaceEx {
  uint64_t freeBytesToCaller = 0;
  uint64_t totalBytes = 0;
  uint64_t totalFreeBytes = 0;
};

struct DiskFreeSpace {
  uint32_t sectorsPerCluster = 0;
  uint32_t bytesPerSector = 0;
  uint32_t freeClusters = 0;
  uint32_t totalClusters = 0;
};

// One directory listing (FindFirstFile/FindNextFile). Entries come in a stable order that
// is the same on every run. Size and time are fetched only when asked, so a walk that needs
// only names and attributes costs no more than reading the directory.
class FindHandle {
 public:
  virtual ~FindHandle() = default;
  virtual const std::string& Name() const = 0;  // the long name, as stored
  virtual uint32_t Attributes() const = 0;
  virtual uint64_t Size() = 0;
  virtual FileTime LastWriteTime() = 0;  // UTC
  // Moves to the next entry; false (ERROR_NO_MORE_FILES) after the last.
  virtual bool Next() = 0;
};

// A C stream (fopen). Text mode writes "\n" as CR LF and reads CR LF back as "\n".
class Stream {
 public:
  virtual ~Stream() = default;
  virtual size_t Write(const void* data, size_t size, size_t count) = 0;  // fwrite
  virtual size_t Read(void* data, size_t size, size_t count) = 0;         // fread
  // fgets: at most max - 1 characters, up to and including a line feed; false at end or error.
  virtual bool Gets(std::string& line, size_t max) = 0;
  virtual int Flush() = 0;  // 0 on success
  virtual int Close() = 0;  // 0 on success; the stream is unusable afterwards either way
  virtual bool Error() const = 0;
  virtual bool Eof() const = 0;
  virtual int Seek(int64_t offset, int whence) = 0;  // SEEK_SET, SEEK_CUR, SEEK_END
  virtual int64_t Tell() = 0;
  virtual void SetUnbuffered() = 0;  // setvbuf(_IONBF)
};

class Files;
bool FileExists(Files& files, std::string_view path);
bool DirectoryExists(Files& files, std::string_view path);

class Files {
 public:
  virtual ~Files() = default;

  // "A:\", "C:\", ... in letter order.
  virtual std::vector<std::string> GetLogicalDriveStrings() = 0;
  virtual uint32_t GetDriveType(std::string_view root) = 0;
  // The 64-bit call of KERNEL32; the caller checks that the station's library exports it.
  virtual std::optional<DiskFreeSpaceEx> GetDiskFreeSpaceEx(std::string_view root) = 0;
  // The cluster call; on Windows 95 it reports at most 2 GiB.
  virtual std::optional<DiskFreeSpace> GetDiskFreeSpace(std::string_view root) = 0;

  // A pattern is a directory and a name pattern with * and ? ("C:\DOS\*.*").
  // Null with the error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND) when nothing matches.
  virtual std::unique_ptr<FindHandle> FindFirstFile(std::string_view pattern,
                                                    long* error = nullptr) = 0;

  virtual std::optional<uint32_t> GetFileAttributes(std::string_view path) = 0;
  virtual bool SetFileAttributes(std::string_view path, uint32_t attributes) = 0;

  // fopen modes: r, w, a, r+, w+, a+, each with b for binary; null when it cannot be opened.
  virtual std::unique_ptr<Stream> Open(std::string_view path, std::string_view mode,
                                       long* error = nullptr) = 0;
  virtual bool DeleteFile(std::string_view path) = 0;
  virtual bool MoveFile(std::string_view from, std::string_view to) = 0;
  // With MOVEFILE_REPLACE_EXISTING a file at `to` is replaced by `from` in one step, so `to`
  // names the old file or the new one at every moment (a read-only or a folder at `to` is
  // refused). Services that cannot replace in one step delete first; the station's files
  // override this.
  virtual bool MoveFileEx(std::string_view from, std::string_view to, uint32_t flags) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) && FileExists(*this, to) && !DeleteFile(to)) {
      return false;
    }
    return MoveFile(from, to);
  }
  virtual bool CreateDirectory(std::string_view path) = 0;
  virtual bool RemoveDirectory(std::string_view path) = 0;
  virtual std::string GetCurrentDirectory() = 0;
  virtual bool SetCurrentDirectory(std::string_view path) = 0;
  // The error of the last failing call of this service.
  virtual long GetLastError() = 0;

  // CopyFile: `to` gets the contents, time and attributes of `from`; an existing `to` is
  // replaced unless `failIfExists` (ERROR_FILE_EXISTS), and a read-only one is not
  // (ERROR_ACCESS_DENIED). The copy is written beside `to` and renamed into place, so a
  // reader never sees half a file.
  virtual bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
    (void)from;
    (void)to;
    (void)failIfExists;
    return false;
  }

  // For the platform's own libraries (the database library opens its SQLite files relative
  // to it): the folder `path` opened on the host without following links, as a descriptor
  // the caller closes; -1 when it is not a folder of the station.
  virtual int OpenHostFolder(std::string_view path) {
    (void)path;
    return -1;
  }
};

}  // namespace platform
