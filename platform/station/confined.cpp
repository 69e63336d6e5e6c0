/*
 * Resolves a station path to an open folder descriptor by walking down from the station directory
 * one component at a time. Each step looks the component up in the current folder, opens it
 * relative to that folder's descriptor and closes the old one. A single descriptor is thus handed
 * from step to step, and a failed step turns it into -1, which ends the walk.
 */
#include "platform/station/confined.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crt.h"

namespace platform {

bool FindConfinedEntry(int folderFd, std::string_view name, std::string& found,
                       bool& isDirectory) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  const std::string exact(name);
  struct stat st;
  if (fstatat(folderFd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // A link under the exact name ends the lookup; the search without regard to case is not tried.
    if (S_ISLNK(st.st_mode)) return false;
    found = exact;
    isDirectory = S_ISDIR(st.st_mode);
    return true;
  }
  const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return false;
  DIR* d = fdopendir(listFd);
  if (!d) {
    // fdopendir takes the descriptor over only when it succeeds, so it is closed by hand here and
    // by closedir otherwise.
    close(listFd);
    return false;
  }
  bool ok = false;
  while (dirent* e = readdir(d)) {
    if (!crt::EqualNoCase(e->d_name, name)) continue;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
      continue;
    }
    found = e->d_name;
    isDirectory = S_ISDIR(st.st_mode);
    ok = true;
    break;
  }
  closedir(d);
  return ok;
}

namespace {

// Steps from the open folder `fd` into its subfolder `name`; the old descriptor is closed.
int Descend(int fd, std::string_view name) {
  std::string found;
  bool isDirectory = false;
  int next = -1;
  if (FindConfinedEntry(fd, name, found, isDirectory) && isDirectory) {
    // O_NOFOLLOW is needed even after the lookup, since the entry can be swapped for a link
    // between the two calls.
    next = openat(fd, found.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  close(fd);
  return next;
}

}  // namespace

int OpenConfinedFolder(const std::string& directory, const WinPath& path) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (path.drive) {
    fd = Descend(fd, "drives");
    if (fd >= 0) fd = Descend(fd, std::string(1, path.drive));
  } else {
    fd = Descend(fd, "servers");
    if (fd >= 0) fd = Descend(fd, path.server);
    if (fd >= 0) fd = Descend(fd, path.share);
  }
  for (const std::string& part : path.parts) {
    if (fd < 0) break;
    fd = Descend(fd, part);
  }
  return fd;
}

}  // namespace platform
