// The one way into the host files of a station folder. A station is outside input: its
// folders may hold symbolic links, names no Windows path can spell, or be swapped while a
// program runs. Everything below the station folder is therefore opened one component at a
// time, relative to the descriptor of the folder before it, never through a symbolic link and
// never by a host path joined from strings:
//
//   UniqueFd station = OpenStationFolder("/path/to/station");       // the folder the user named
//   UniqueFd windows = OpenFolderPath(station.get(), {"drives", "C", "WINDOWS"});
//   UniqueFd ini = OpenInFolder(windows.get(), "WIN.INI", O_RDONLY); // a regular file, or -1
//   ReplaceFileContents(station.get(), "registry.reg", text);       // aside, then renamed
//
// Components match exactly first, then without regard to case (FindInFolder). The kernel's
// own confinement (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) is used where it is
// available, O_NOFOLLOW on single components otherwise, so the result is the same either way.
#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The station folder itself, as the user named it (links in that path are the user's own).
UniqueFd OpenStationFolder(const std::string& directory);

// A host name that can be one component of a station path: not empty, not "." or "..", and
// without '\' or '/', which a Windows path would read as separators. Other names are not
// part of the station: listings leave them out and lookups do not find them.
bool IsStationName(std::string_view name);

// One component in the open folder `dirFd`: the name exactly, then the first entry that
// equals it without regard to case. Symbolic links and names that are no station names
// count as absent.
struct FolderEntry {
  std::string name;  // as stored
  bool isDirectory = false;
};
bool FindInFolder(int dirFd, std::string_view name, FolderEntry& out);

// Opens `name` (one component, as stored) in the open folder `dirFd`; never a symbolic link,
// never outside the folder, always close-on-exec. Without O_DIRECTORY only a regular file
// opens (a FIFO or a device would block or act), and O_CREAT makes one where none is. -1
// with errno set otherwise.
UniqueFd OpenInFolder(int dirFd, const std::string& name, int flags, mode_t mode = 0666);

// The folder `parts` below `rootFd`, each part found as FindInFolder finds it and opened
// relative to the one before. With `create`, missing folders are made, named as given.
// `stored`, when given, receives the parts as they are stored. -1 when a part is missing,
// is a file or is a link.
UniqueFd OpenFolderPath(int rootFd, const std::vector<std::string>& parts, bool create = false,
                        std::vector<std::string>* stored = nullptr);

// The folder of the first `count` parts below `dirFd`, each spelt exactly as stored: one
// lookup where the kernel confines it (openat2), part by part otherwise. -1 when any part is
// missing, differs in case, is not a folder or is a link (the caller then uses FindInFolder).
UniqueFd OpenExactFolder(int dirFd, const std::vector<std::string>& parts, size_t count);

// The rest of the open file `fd`, at most `maxSize` bytes. 0, EFBIG when it holds more, or
// the errno of a read that failed.
int ReadOpenFile(int fd, std::string& data, size_t maxSize = SIZE_MAX);

// The whole regular file `name` of the folder, at most `maxSize` bytes. 0, or the errno of the
// failure (ENOENT when it is missing, ELOOP when it is a symbolic link, EFBIG when larger).
int ReadWholeFile(int dirFd, const std::string& name, std::string& data,
                  size_t maxSize = SIZE_MAX);

// Writes all of `data` to the open file `fd`; false when a write fails.
bool WriteAll(int fd, std::string_view data);

// Puts a new file in place of `name` in the folder: `fill` writes the file `aside` beside it
// (a link or file left at that name is removed first, never written through), which is then
// renamed over `name` in one step, so a reader finds the old file or the new one, never part
// of one. On a failure the aside file goes and `name` stays as it was.
bool ReplaceFile(int dirFd, const std::string& name, const std::string& aside,
                 const std::function<bool(int fd)>& fill);

// ReplaceFile with `data`, written aside as `name`.new.
bool ReplaceFileContents(int dirFd, const std::string& name, std::string_view data);

}  // namespace platform
