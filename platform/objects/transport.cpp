/*
 * Gives a station directory its single server and its Unix socket, and supplies the timed waiting
 * and writing used on both ends. A StationDir keeps the directory open and reaches lock and socket
 * through that descriptor. A server calls TryLockServer, then Listen, and finally RemoveSocket
 * while it still holds the lock; a client calls Connect, whose result tells whether starting a
 * server makes sense.
 */
#include "platform/objects/transport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/station/confined_open.h"

namespace platform::objects {

std::unique_ptr<StationDir> StationDir::Open(const std::string& directory, std::string& error) {
  const int fd = OpenStationFolder(directory).release();
  if (fd < 0) {
    error = "cannot open the station directory " + directory + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<StationDir>(new StationDir(fd));
}

StationDir::~StationDir() {
  if (lockFd_ >= 0) close(lockFd_);
  close(fd_);
}

// Naming the directory by its descriptor keeps the path short enough for sun_path however deep the
// directory lies: descriptor 5 and name "s" give /proc/self/fd/5/s.
std::string StationDir::ThroughDescriptor(int fd, const char* name) const {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (name) path += std::string("/") + name;
  return path;
}

// False with `error` untouched means that another holder has the lock; false with text means that
// the lock file could not be opened. RunServer retries only in the first case.
bool StationDir::TryLockServer(std::string& error) {
  if (lockFd_ >= 0) return true;
  const int fd = OpenInFolder(fd_, kServerLockName, O_RDWR | O_CREAT, 0600).release();
  if (fd < 0) {
    error = std::string("cannot open the server lock: ") + std::strerror(errno);
    return false;
  }
  // The kernel drops this lock when its holder dies, so a lock file left behind keeps nobody out.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

int StationDir::Listen(std::string& error) {
  struct stat st;
  // The caller must hold the server lock, since a socket found here is presumed dead and removed.
  // Anything else under the name is left alone.
  if (fstatat(fd_, kSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = std::string("the station's ") + kSocketName + " is not a socket";
      return -1;
    }
    unlinkat(fd_, kSocketName, 0);  // left by a server that died
  }
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = ThroughDescriptor(fd_, kSocketName);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // 0777 without 0177 leaves 0600, which passes the mode test in Connect. The mask applies to the
  // whole process, so it is put back right after bind.
  const mode_t old = umask(0177);  // the socket is the owner's only from its first moment
  const int bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int bindErrno = errno;
  umask(old);
  if (bound != 0 || listen(s, 16) != 0) {
    error = std::string("cannot listen on the station's socket: ") +
            std::strerror(bound != 0 ? bindErrno : errno);
    close(s);
    return -1;
  }
  // Device and inode identify this socket, so RemoveSocket leaves alone one that has since taken
  // its name.
  if (fstatat(fd_, kSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    socketDev_ = st.st_dev;
    socketIno_ = st.st_ino;
  }
  return s;
}

void StationDir::RemoveSocket() {
  struct stat st;
  if (socketIno_ && fstatat(fd_, kSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == socketDev_ && st.st_ino == socketIno_)
    unlinkat(fd_, kSocketName, 0);
  socketIno_ = 0;
}

StationDir::ConnectResult StationDir::Connect(int& fd, std::string& error) {
  fd = -1;
  // The name itself, never what a link there points at.
  const int pathFd = openat(fd_, kSocketName, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (pathFd < 0) {
    if (errno == ENOENT) return kNoServer;
    error = std::string("cannot open the station's socket: ") + std::strerror(errno);
    return kNotServerSocket;
  }
  struct stat st;
  if (fstat(pathFd, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    close(pathFd);
    error = std::string("the station's ") + kSocketName + " is not a socket of this user";
    return kNotServerSocket;
  }
  if ((st.st_mode & 077) != 0) {
    close(pathFd);  // not one a server made: left over, and replaced by the next server
    return kNoServer;
  }
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    close(pathFd);
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return kNotServerSocket;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Connecting through the descriptor examined above reaches that very socket, even if the name
  // has been given to another in the meantime.
  const std::string path = ThroughDescriptor(pathFd, nullptr);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int connectErrno = errno;
  close(pathFd);
  if (connected != 0) {
    close(s);
    // A refused connection means a socket file without a listener, as a dead server leaves it, so
    // the caller may start a new one.
    if (connectErrno == ECONNREFUSED || connectErrno == ENOENT) return kNoServer;
    error = std::string("cannot connect to the station's server: ") + std::strerror(connectErrno);
    return kNotServerSocket;
  }
  fd = s;
  return kConnected;
}

int64_t NowMs() {
  // Setting the system's clock does not move this one, so deadlines hold. 2 s and 345678901 ns
  // give 2345.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WaitReadable(int fd, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Worked out again after an interrupting signal, so signals do not lengthen the wait. With a
    // timeout of 0, poll normally still gets one look.
    const int64_t left = deadline - NowMs();
    if (left < 0) return false;
    const int n = poll(&p, 1, static_cast<int>(left));
    // A hangup or an error also counts; the caller's read then finds out which.
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, std::span<const uint8_t> bytes, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  size_t done = 0;
  while (done < bytes.size()) {
    // A vanished peer yields an error here instead of a SIGPIPE that would end the process. Not
    // waiting inside send lets the deadline hold on blocking sockets too.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int64_t left = deadline - NowMs();
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace platform::objects
