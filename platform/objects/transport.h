// The local server's transport: a unix socket in the station directory, readable and
// writable by its owner only, and the lock that makes one server per station. The station
// directory is opened once, as every station program opens it, and the two names inside it
// are reached through that descriptor only, never through a link; nothing here joins a host
// path.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>

#include "platform/types.h"

namespace platform::objects {

constexpr const char* kSocketName = ".automation.sock";
constexpr const char* kServerLockName = ".automation.lock";

class StationDir {
 public:
  // Null with `error` when `directory` is not a directory that can be opened.
  static std::unique_ptr<StationDir> Open(const std::string& directory, std::string& error);
  ~StationDir();
  StationDir(const StationDir&) = delete;
  StationDir& operator=(const StationDir&) = delete;

  // The server's lock: true when taken (held until the station directory is closed).
  bool TryLockServer(std::string& error);
  // Listens on the socket, replacing a socket left by a server that died (the caller holds
  // the lock, so no live server owns it). -1 with `error` on failure.
  int Listen(std::string& error);
  // Removes the socket the last Listen made, unless something else has replaced it.
  void RemoveSocket();

  enum ConnectResult { kConnected, kNoServer, kNotServerSocket };
  // Connects to the server's socket. kNoServer: no socket, or one that no server listens on
  // or made (stale, or open to others: never talked to, replaced by the next server);
  // kNotServerSocket: the name is something else than a socket of this user.
  ConnectResult Connect(int& fd, std::string& error);

 private:
  explicit StationDir(int fd) : fd_(fd) {}
  std::string ThroughDescriptor(int fd, const char* name) const;
  int fd_;
  int lockFd_ = -1;
  dev_t socketDev_ = 0;
  ino_t socketIno_ = 0;
};

// Bounded waits on a descriptor; false on time-out or error. Times in milliseconds.
bool WaitReadable(int fd, int timeoutMs);
bool WriteAll(int fd, std::span<const uint8_t> bytes, int timeoutMs);
// Milliseconds of a monotonic clock.
int64_t NowMs();

}  // namespace platform::objects
