/*
 * Opens, reads, creates and replaces files below a station folder, working relative to descriptors
 * that are already open. A folder walk finds the stored name of a component with FindInFolder and
 * passes it to OpenInFolder, which tries openat2 and falls back to openat when that reports
 * ENOSYS. File opens are checked before and after, so callers get regular files only. The state
 * shared between calls is one flag that remembers a refused openat2.
 */
#include "platform/station/confined_open.h"

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/crt.h"

namespace platform {
namespace {

// Cleared once the kernel (or a filter in front of it) turns openat2 down.
std::atomic<bool> g_haveOpenat2{true};

// openat2 confined below `dirFd`, without links; -1 with errno ENOSYS where it is missing.
int Openat2(int dirFd, const char* path, int flags, mode_t mode) {
#ifdef SYS_openat2
  // Relaxed order is enough, because the flag guards no other data: a thread that reads a stale
  // true makes one more refused call and then falls back as well.
  if (g_haveOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    // openat2 rejects a nonzero mode with EINVAL when nothing is to be created, unlike openat,
    // which ignores it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // The retries are bounded. After eight EAGAIN results the function ends with ENOSYS, so the
    // caller uses its fallback for this one call while the flag stays set for later ones.
    for (int attempt = 0; attempt < 8; ++attempt) {
      int fd = static_cast<int>(syscall(SYS_openat2, dirFd, path, &how, sizeof how));
      if (fd >= 0) return fd;
      if (errno == EAGAIN) continue;  // a rename raced the lookup: look again
      if (errno == ENOSYS || errno == EPERM) {
        g_haveOpenat2.store(false, std::memory_order_relaxed);
        break;
      }
      return -1;
    }
  }
#else
  (void)dirFd;
  (void)path;
  (void)flags;
  (void)mode;
#endif
  errno = ENOSYS;
  return -1;
}

bool NotAFile(const struct stat& st, int& why) {
  if (S_ISREG(st.st_mode)) return false;
  // Tells the caller what is in the way: EISDIR for a folder, ELOOP for a link, EACCES for a
  // device, FIFO or socket.
  why = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EACCES;
  return true;
}

// Checks what a file descriptor opened without O_DIRECTORY holds and makes it blocking again.
int FinishFileOpen(int fd) {
  struct stat st;
  int why = 0;
  if (fstat(fd, &st) != 0 || NotAFile(st, why)) {
    close(fd);
    // Set after close, which may change errno itself. `why` is still 0 when fstat failed, and
    // EACCES stands in then.
    errno = why ? why : EACCES;
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  // O_NONBLOCK was only wanted for the open itself; readers and writers of the descriptor expect
  // blocking calls.
  if (fl >= 0 && (fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace

UniqueFd::~UniqueFd() { reset(); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without the test, a self-assignment would still pass through release and reset; the other
  // object is left at -1, so just one of the two closes the descriptor.
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

UniqueFd OpenStationFolder(const std::string& directory) {
  return UniqueFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool IsStationName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || c == '\0') return false;
  }
  return true;
}

bool FindInFolder(int dirFd, std::string_view name, FolderEntry& out) {
  if (dirFd < 0 || !IsStationName(name)) return false;
  const std::string exact(name);
  struct stat st;
  if (fstatat(dirFd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return false;  // a link in the exact place hides nothing else
    out.name = exact;
    out.isDirectory = S_ISDIR(st.st_mode);
    return true;
  }
  // The listing takes a descriptor of its own on the same folder.
  int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!d) {
    if (listFd >= 0) close(listFd);
    return false;
  }
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (!IsStationName(e->d_name) || !crt::EqualNoCase(e->d_name, name)) continue;
    unsigned char type = e->d_type;
    // Some file systems do not report a type in the listing, and only then is the entry looked at
    // with fstatat. DT_REG stands here for anything that is neither link nor folder, since only
    // those two are told apart below.
    if (type == DT_UNKNOWN) {
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;
    out.name = e->d_name;
    out.isDirectory = type == DT_DIR;
    found = true;
    break;
  }
  closedir(d);
  return found;
}

UniqueFd OpenInFolder(int dirFd, const std::string& name, int flags, mode_t mode) {
  if (dirFd < 0 || !IsStationName(name)) {
    errno = ENOENT;
    return UniqueFd();
  }
  const bool folder = (flags & O_DIRECTORY) != 0;
  if (!folder) {
    // Nothing but a regular file is opened at all: a device or a FIFO may act on an open.
    struct stat st;
    int why = 0;
    // A missing entry is no failure yet: fstatat fails, and the open below either creates the file
    // under O_CREAT or sets ENOENT.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && NotAFile(st, why)) {
      errno = why;
      return UniqueFd();
    }
  }
  // The entry may be swapped after the check above. O_NONBLOCK keeps the open from hanging on a
  // FIFO put there meanwhile, and FinishFileOpen then turns that descriptor down.
  const int how = flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (folder ? 0 : O_NONBLOCK);
  int fd = Openat2(dirFd, name.c_str(), how, mode);
  if (fd < 0 && errno == ENOSYS) fd = openat(dirFd, name.c_str(), how, mode);
  if (fd < 0) return UniqueFd();
  return UniqueFd(folder ? fd : FinishFileOpen(fd));
}

UniqueFd OpenFolderPath(int rootFd, const std::vector<std::string>& parts, bool create,
                        std::vector<std::string>* stored) {
  // A descriptor of its own, so that rootFd stays open for the caller; with no parts at all, this
  // is the result.
  UniqueFd current(openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& part : parts) {
    if (!current.valid()) break;
    FolderEntry entry;
    if (!FindInFolder(current.get(), part, entry)) {
      // FindInFolder also reports a link as absent, but mkdirat then fails with EEXIST, so nothing
      // is made or opened through the link.
      if (!create || !IsStationName(part) || mkdirat(current.get(), part.c_str(), 0777) != 0) {
        return UniqueFd();
      }
      entry = FolderEntry{part, true};
    }
    if (!entry.isDirectory) return UniqueFd();
    // The right side is evaluated first, so the parent is still open while the child is opened and
    // is closed by the assignment.
    current = OpenInFolder(current.get(), entry.name, O_RDONLY | O_DIRECTORY);
    if (stored) stored->push_back(entry.name);
  }
  return current;
}

UniqueFd OpenExactFolder(int dirFd, const std::vector<std::string>& parts, size_t count) {
  if (count > parts.size()) count = parts.size();
  // Starting from "." makes a count of 0 name the folder itself; {"drives", "C"} with a count of 2
  // gives "./drives/C".
  std::string relative = ".";
  for (size_t i = 0; i < count; ++i) {
    if (!IsStationName(parts[i])) {
      errno = ENOENT;
      return UniqueFd();
    }
    relative.append("/").append(parts[i]);
  }
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = Openat2(dirFd, relative.c_str(), flags, 0);
  // Any error but ENOSYS is the kernel's answer and final. Only a missing openat2 leads to the
  // walk part by part.
  if (fd >= 0 || errno != ENOSYS) return UniqueFd(fd);
  UniqueFd current(openat(dirFd, ".", flags));
  for (size_t i = 0; i < count && current.valid(); ++i) {
    current = OpenInFolder(current.get(), parts[i], O_RDONLY | O_DIRECTORY);
  }
  return current;
}

int ReadOpenFile(int fd, std::string& data, size_t maxSize) {
  data.clear();
  struct stat st;
  // Turns a large file down before anything is read. The size can change afterwards, so the loop
  // checks again.
  if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > maxSize) return EFBIG;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    // data never exceeds maxSize, so the subtraction cannot wrap, whereas adding `got` to the size
    // could overflow with the default SIZE_MAX. With a limit of 10 and 8 bytes held, a read of 3
    // gives EFBIG.
    if (static_cast<size_t>(got) > maxSize - data.size()) return EFBIG;  // it grew meanwhile
    data.append(buffer, static_cast<size_t>(got));
  }
}

int ReadWholeFile(int dirFd, const std::string& name, std::string& data, size_t maxSize) {
  data.clear();
  UniqueFd fd = OpenInFolder(dirFd, name, O_RDONLY);
  if (!fd.valid()) return errno ? errno : ENOENT;
  return ReadOpenFile(fd.get(), data, maxSize);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // write may take only part of the data; the next round goes on with what is left.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReplaceFile(int dirFd, const std::string& name, const std::string& aside,
                 const std::function<bool(int fd)>& fill) {
  // Whatever is left at the aside name (a link included) goes; it is never written through.
  unlinkat(dirFd, aside.c_str(), 0);
  // O_EXCL makes the open fail if something reappears at the aside name after the unlink.
  UniqueFd out = OpenInFolder(dirFd, aside, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0666);
  if (!out.valid()) return false;
  // A write error may show up only at close, so its result decides whether the rename happens.
  // release() hands the descriptor over first, or the destructor would close it a second time.
  // When `fill` fails, close is skipped and the destructor does it.
  const bool written = fill(out.get()) && close(out.release()) == 0;
  if (!written || renameat(dirFd, aside.c_str(), dirFd, name.c_str()) != 0) {
    unlinkat(dirFd, aside.c_str(), 0);
    return false;
  }
  return true;
}

bool ReplaceFileContents(int dirFd, const std::string& name, std::string_view data) {
  return ReplaceFile(dirFd, name, name + ".new", [&](int fd) { return WriteAll(fd, data); });
}

}  // namespace platform
