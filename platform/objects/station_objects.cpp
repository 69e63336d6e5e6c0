// The object services of a simulated station: a client activates a class through the
// station's HKEY_CLASSES_ROOT and talks to the one local server of the station over its
// socket, starting the agent program for automation when no server is listening; the server
// side is the loop that serves every client until the last object is released.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>

#include "platform/libraries.h"
#include "platform/objects/object_core.h"
#include "platform/objects/server_session.h"
#include "platform/objects/station_objects.h"
#include "platform/objects/transport.h"
#include "platform/objects/wire.h"

extern char** environ;

namespace platform::objects {
namespace {

// The environment variable that hands a started server the descriptor on which it reports
// that it listens ('R') or that another server of the station already does ('B').
constexpr const char* kReadyVariable = "KVX_OBJECTS_READY_FD";
// The first number after the standard streams; TakeReadyFd refuses anything lower.
constexpr int kReadyFd = 3;
// Loop still accepts a client above this number but closes it at once, so it does not stay in the
// listener's queue.
constexpr size_t kMaxConnections = 64;

// ---- client ------------------------------------------------------------------------------

class ClientConnection {
 public:
  explicit ClientConnection(int fd) : fd_(fd) {}
  ~ClientConnection() { close(fd_); }
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // False when the exchange failed (`transport` then says how); the reply's own status is
  // the server's answer.
  bool Call(const Request& request, Reply& reply, HRESULT& transport) {
    transport = S_OK;
    // Once an exchange has failed, the connection stays unusable. The next frame to arrive is
    // taken as the answer to the latest request, so a late reply to an abandoned request would be
    // mistaken for the answer to a new one.
    if (broken_) return Broken(transport, RPC_E_DISCONNECTED);
    const Bytes frame = Frame(EncodeRequest(request));
    if (!WriteAll(fd_, frame, kReplyTimeoutMs)) return Broken(transport, RPC_E_DISCONNECTED);
    // One deadline covers the whole reply, however many pieces it arrives in. Sending had its own
    // limit before this, so a call can last about twice kReplyTimeoutMs.
    const int64_t deadline = NowMs() + kReplyTimeoutMs;
    Bytes body;
    for (;;) {
      switch (reader_.Next(body)) {
        case FrameReader::kFrame: {
          std::string error;
          if (!DecodeReply(request.op, body, reply, error))
            return Broken(transport, RPC_E_INVALID_DATAPACKET);
          return true;
        }
        case FrameReader::kTooLarge:
          return Broken(transport, RPC_E_INVALID_DATAPACKET);
        case FrameReader::kIncomplete:
          break;
      }
      const int64_t left = deadline - NowMs();
      if (left <= 0 || !WaitReadable(fd_, static_cast<int>(left)))
        return Broken(transport, RPC_E_TIMEOUT);
      uint8_t buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes mean that the server closed its end; a read error is reported the same way.
      if (n <= 0) return Broken(transport, RPC_E_SERVER_DIED);
      reader_.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    }
  }
  bool broken() const { return broken_; }
  uint32_t serverPid = 0;

 private:
  // Returns false so that Call can record the failure and leave in one statement.
  bool Broken(HRESULT& transport, HRESULT why) {
    broken_ = true;
    transport = why;
    return false;
  }
  int fd_;
  FrameReader reader_;
  bool broken_ = false;
};

// An object of the server, seen from the client.
class RemoteObject : public Dispatch {
 public:
  // The proxy starts with one reference, which belongs to whoever receives it. Its shared pointer
  // is what keeps the connection open between calls, since the services hold a weak one.
  RemoteObject(std::shared_ptr<ClientConnection> connection, uint32_t id)
      : connection_(std::move(connection)), id_(id) {}
  uint32_t AddRef() override { return ++references_; }
  // References are counted here without asking the server, which hears of the object again when
  // the count reaches 0. The outcome of that last call is ignored: if the connection has failed,
  // the server's session drops its reference when it ends.
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) {
      const Request q = Ask(Op::Release);
      Reply a;
      HRESULT transport;
      connection_->Call(q, a, transport);
      delete this;
    }
    return left;
  }
  // The server is asked whether the object has the interface, but no second number comes back. The
  // same proxy serves with one more local reference, matching the single reference that the
  // session holds.
  HRESULT QueryInterface(const Guid& iid, Dispatch*& out) override {
    out = nullptr;
    Request q = Ask(Op::QueryInterface);
    q.iid = iid;
    Reply a;
    const HRESULT hr = Call(q, a);
    if (Succeeded(hr)) {
      AddRef();
      out = this;
    }
    return hr;
  }
  HRESULT GetIDsOfNames(std::string_view name, int32_t& dispid) override {
    Request q = Ask(Op::GetIds);
    q.name = std::string(name);
    Reply a;
    const HRESULT hr = Call(q, a);
    dispid = static_cast<int32_t>(a.value);
    return hr;
  }
  HRESULT GetTypeInfo(TypeInfo& info) override {
    const Request q = Ask(Op::TypeInfo);
    Reply a;
    const HRESULT hr = Call(q, a);
    info = std::move(a.type);
    return hr;
  }
  HRESULT Invoke(int32_t dispid, uint16_t flags, std::span<const Variant> args, Variant& result,
                 ExcepInfo& exception) override {
    Request q = Ask(Op::Invoke);
    q.dispid = dispid;
    q.flags = flags;
    q.args.assign(args.begin(), args.end());
    Reply a;
    const HRESULT hr = Call(q, a);
    result = std::move(a.result);
    exception = std::move(a.exception);
    return hr;
  }

 private:
  ~RemoteObject() override = default;
  Request Ask(Op op) const {
    Request q;
    q.op = op;
    q.object = id_;
    return q;
  }
  // Folds two kinds of failure into one HRESULT: the transport's if no reply was obtained,
  // otherwise the status the server sent.
  HRESULT Call(const Request& q, Reply& a) {
    HRESULT transport;
    if (!connection_->Call(q, a, transport)) return transport;
    return a.status;
  }
  std::shared_ptr<ClientConnection> connection_;
  uint32_t id_;
  uint32_t references_ = 1;
};

// The host program of the station's agent: kesta32 beside the running program.
std::string HostAgentProgram() {
  char self[4096];
  // The link gives the running program's full path without a terminating zero, so the length comes
  // from `n`. For /opt/x/tool the result is /opt/x/kesta32; an empty result means that the path
  // could not be found.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1) + "kesta32";
}

// ---- server ------------------------------------------------------------------------------

struct Connection {
  // Not closed by this struct: Loop closes it before erasing the entry.
  int fd = -1;
  FrameReader reader;
  std::unique_ptr<ServerSession> session;
  int64_t lastActivity = 0;
  int64_t partialSince = 0;  // when the buffered part of a request arrived; 0: none
};

void Refuse(Connection& c, const std::string& why) {
  WriteAll(c.fd, Frame(EncodeRefusal(why)), kRequestTimeoutMs);
}

// Reads what a client sent and answers every whole request. False when the connection ends.
bool Serve(Connection& c) {
  uint8_t buffer[16384];
  // One read per turn, without waiting. What exceeds the buffer stays in the socket and makes the
  // next poll return at once, so other clients get their turn in between.
  const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (n == 0) {
    // A client that has shut down just its sending side can still read why its request was not
    // answered.
    if (c.reader.Pending()) Refuse(c, "request cut off");
    return false;
  }
  c.lastActivity = NowMs();
  c.reader.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
  Bytes body;
  for (;;) {
    const FrameReader::Result r = c.reader.Next(body);
    // An oversized frame ends the connection, whereas a body that does not decode is refused by
    // the session and the connection goes on.
    if (r == FrameReader::kTooLarge) {
      Refuse(c, "request larger than " + std::to_string(kMaxFrame) + " bytes");
      return false;
    }
    if (r == FrameReader::kIncomplete) break;
    // The object's method runs inside Handle on the loop's own thread, so other clients wait while
    // it works.
    if (!WriteAll(c.fd, Frame(c.session->Handle(body)), kRequestTimeoutMs)) return false;
    // Stamped again after the answer, so the time a long call took does not count as the client's
    // idle time.
    c.lastActivity = NowMs();
  }
  // The first stamp is kept while something stays buffered: a part seen at 1000 and still
  // unfinished at 1800 keeps 1000. Sending a few bytes at a time therefore does not postpone the
  // limit that Loop checks.
  c.partialSince = c.reader.Pending() ? (c.partialSince ? c.partialSince : NowMs()) : 0;
  return true;
}

// With `what` 0 nothing is written, and the bare close reaches the waiting client as end of file,
// which StartServer reports as a server that ended without serving. A negative descriptor means
// that nobody waits.
void Signal(int fd, char what) {
  if (fd < 0) return;
  if (what) {
    ssize_t ignored = write(fd, &what, 1);
    (void)ignored;
  }
  close(fd);
}

int TakeReadyFd() {
  const char* text = std::getenv(kReadyVariable);
  if (!text) return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  // Removed from the environment so that programs started later from this process do not take the
  // descriptor for theirs.
  unsetenv(kReadyVariable);
  // The whole text must be a number and must name an open descriptor: "3" is accepted if 3 is
  // open, "3x" is not because `end` stops at the x.
  if (!end || *end || fd < 3 || fd > 1024 || fcntl(static_cast<int>(fd), F_GETFD) < 0) return -1;
  // StartServer had to pass the descriptor without this flag. Restoring it keeps a child program
  // from holding the pipe open, which would hide this process's end from the client.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

class StationObjectServices : public InProcessServices {
 public:
  StationObjectServices(std::string directory, Registry& registry, Libraries& libraries)
      : InProcessServices(&registry), directory_(std::move(directory)), libraries_(libraries) {}

  // Without the library initialized_ stays false, and RegisterClassObject and CreateInstance
  // answer CO_E_NOTINITIALIZED.
  bool Initialize() override {
    if (!libraries_.LoadLibrary("OLE32.DLL")) return false;
    return InProcessServices::Initialize();
  }

  // Returns 1 when this process served or found another server serving, 0 with `error` set
  // otherwise. Each way out signals `ready` first, so a client waiting on the pipe learns the
  // outcome without sitting out its timeout.
  int RunServer(std::string& error) override {
    error.clear();
    const int ready = TakeReadyFd();
    std::unique_ptr<StationDir> dir = StationDir::Open(directory_, error);
    if (!dir) {
      Signal(ready, 0);
      return 0;
    }
    // Half of the client's start timeout, so that a server which cannot get the lock normally
    // reports back while the client is still waiting.
    const int64_t lockDeadline = NowMs() + kServerStartTimeoutMs / 2;
    // The holder of the lock may be about to listen or about to leave, so both the lock and its
    // socket are tried again every 20 ms. An empty `error` means that the lock is held; text means
    // that it could not be tried.
    while (!dir->TryLockServer(error)) {
      int fd = -1;
      std::string ignored;
      if (!error.empty()) {
        Signal(ready, 0);
        return 0;
      }
      if (dir->Connect(fd, ignored) == StationDir::kConnected) {
        close(fd);
        Signal(ready, 'B');  // another server of the station serves its clients
        return 1;
      }
      if (NowMs() > lockDeadline) {
        error = "another automation server holds the station's lock";
        Signal(ready, 0);
        return 0;
      }
      usleep(20000);
    }
    const int listener = dir->Listen(error);
    if (listener < 0) {
      Signal(ready, 0);
      return 0;
    }
    // Sent after Listen has succeeded, because the client connects as soon as it reads it. A
    // connection made before Loop accepts waits in the listener's queue.
    Signal(ready, 'R');
    Loop(listener);
    // The lock is held until `dir` goes at the return, so no successor can have put its own socket
    // under the name yet.
    dir->RemoveSocket();
    close(listener);
    return 1;
  }

 protected:
  HRESULT Activate(const Guid& clsid, const Guid& iid, Dispatch*& object) override {
    object = nullptr;
    const std::string key = "CLSID\\" + clsid.ToString();
    RegKey ignored;
    // Opened just to tell an unregistered class from one that lacks a LocalServer32, which gets a
    // different status.
    if (registry_->OpenKey(Hive::ClassesRoot, key, ignored) != ERROR_SUCCESS) {
      lastError_ = "the class " + clsid.ToString() + " is not registered";
      return REGDB_E_CLASSNOTREG;
    }
    std::optional<std::string> server = ClassesRootDefault(*registry_, key + "\\LocalServer32");
    if (!server || server->empty()) {
      lastError_ = "the class " + clsid.ToString() + " has no LocalServer32";
      return CO_E_APPNOTFOUND;
    }
    // With no check set, every class is turned down here. The registry's text is compared and not
    // run: StartServer takes its path from HostAgentProgram.
    if (!serverCheck_ || !serverCheck_(*server)) {
      lastError_ = "LocalServer32 of the class " + clsid.ToString() + " is \"" + *server +
                   "\", not this station's agent program";
      return CO_E_BADPATH;
    }
    // The connection lives as long as some remote object uses it. After the last one is released,
    // lock() gives null and the next activation connects anew. A broken connection is replaced
    // too, while the objects made on it keep failing with RPC_E_DISCONNECTED.
    std::shared_ptr<ClientConnection> connection = connection_.lock();
    if (!connection || connection->broken()) {
      connection = Connect();
      if (!connection) return CO_E_SERVER_EXEC_FAILURE;
      connection_ = connection;
    }
    serverPid_ = connection->serverPid;
    Request q;
    q.op = Op::Create;
    q.clsid = clsid;
    q.iid = iid;
    Reply a;
    HRESULT transport;
    if (!connection->Call(q, a, transport)) {
      lastError_ = "the automation server went away";
      return transport;
    }
    if (!Succeeded(a.status)) {
      // The registry names the agent for a class that the agent does not offer.
      if (a.status == REGDB_E_CLASSNOTREG)
        lastError_ = "the automation server offers no class " + clsid.ToString();
      return a.status;
    }
    // The proxy's initial reference passes to the caller and stands for the one that the server's
    // session holds under this number.
    object = new RemoteObject(connection, a.value);
    return S_OK;
  }

 private:
  // The greeting on a new connection; null with `failure` when the server does not answer
  // it (RPC_E_TIMEOUT: it is there but busy or stuck) or refuses it.
  std::shared_ptr<ClientConnection> Greet(int fd, HRESULT& failure) {
    // Takes over the descriptor first, so each failing return below closes it.
    auto connection = std::make_shared<ClientConnection>(fd);
    Request q;
    q.op = Op::Hello;
    q.magic = kProtocolMagic;
    q.version = kProtocolVersion;
    Reply a;
    failure = S_OK;
    if (!connection->Call(q, a, failure)) return nullptr;
    if (!Succeeded(a.status)) {
      failure = a.status;
      return nullptr;
    }
    connection->serverPid = a.value;
    return connection;
  }

  // A connection to the station's server, started when none listens.
  std::shared_ptr<ClientConnection> Connect() {
    std::string error;
    if (!clientDir_ && !(clientDir_ = StationDir::Open(directory_, error))) {
      lastError_ = error;
      return nullptr;
    }
    // Shared by all attempts: a second start gets just the time that the first one left.
    const int64_t deadline = NowMs() + kServerStartTimeoutMs;
    // `starts` counts launches, not passes, so the loop header does not advance it. Connecting
    // comes first in each pass, so a server that is already listening is used without a launch.
    for (int starts = 0;;) {
      int fd = -1;
      switch (clientDir_->Connect(fd, error)) {
        case StationDir::kConnected: {
          HRESULT failure = S_OK;
          if (auto connection = Greet(fd, failure)) return connection;
          // A connection lost during the greeting points to a server that is ending, so a new one
          // is worth starting. After a timeout or a refusal it is not: the old server still holds
          // the lock, and a new one would merely answer 'B'.
          if (failure != RPC_E_SERVER_DIED && failure != RPC_E_DISCONNECTED) {
            lastError_ = failure == RPC_E_TIMEOUT
                             ? "the automation server did not answer within " +
                                   std::to_string(kReplyTimeoutMs / 1000) + " seconds"
                             : "the automation server refused the greeting";
            return nullptr;
          }
          break;  // a server on its way out: start another
        }
        case StationDir::kNotServerSocket:
          lastError_ = error;
          return nullptr;
        case StationDir::kNoServer:
          break;
      }
      // At most three launches: after the third, one more connection is tried, and if that fails
      // the search ends here.
      if (starts == 3 || NowMs() >= deadline) {
        lastError_ = "the automation server did not start";
        return nullptr;
      }
      ++starts;
      const char answer = StartServer(static_cast<int>(deadline - NowMs()));
      // 'B' leads back to Connect as well, because the server that won the race serves this client
      // too.
      if (answer == 'R' || answer == 'B') continue;
      if (lastError_.empty()) lastError_ = "the automation server did not start";
      return nullptr;
    }
  }

  // Starts the agent program for automation on this station. Its answer: 'R' listening,
  // 'B' another server serves; 0 when it ended or did not answer in time (lastError_ says).
  char StartServer(int timeoutMs) {
    lastError_.clear();
    const std::string program = HostAgentProgram();
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
      lastError_ = "the agent program " + program + " cannot be started";
      return 0;
    }
    // Arguments and environment are built before fork. Another thread may hold the allocator's
    // lock at that moment, so the child must not allocate memory before execve.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
      const std::string_view entry(*e);
      // Inherited values of both variables are left out, so the ones appended below are the only
      // ones the server finds.
      if (entry.starts_with("KESTA_STATION=") || entry.starts_with(kReadyVariable)) continue;
      env.emplace_back(entry);
    }
    env.push_back("KESTA_STATION=" + directory_);
    env.push_back(std::string(kReadyVariable) + "=" + std::to_string(kReadyFd));
    std::vector<char*> envp;
    // The pointers are taken after the last push_back, since growth of `env` may move the strings
    // they point into.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string name = "kesta32", flag = "/Automation";
    char* argv[] = {name.data(), flag.data(), nullptr};

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      lastError_ = std::string("cannot start the agent program: ") + std::strerror(errno);
      return 0;
    }
    const pid_t child = fork();
    if (child == 0) {
      // The server outlives this client: a grandchild in a session of its own.
      if (fork() != 0) _exit(0);
      setsid();
      // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
      // cleared by hand. A copy made under a new number starts without it.
      if (pipeFds[1] == kReadyFd)
        fcntl(kReadyFd, F_SETFD, 0);
      else
        dup2(pipeFds[1], kReadyFd);
      // Input and output are detached from the client's; standard error stays inherited.
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
      }
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    // While this process kept the writing end open, the read below could not see end of file when
    // the server dies.
    close(pipeFds[1]);
    if (child < 0) {
      close(pipeFds[0]);
      lastError_ = std::string("cannot start the agent program: ") + std::strerror(errno);
      return 0;
    }
    waitpid(child, nullptr, 0);
    char answer = 0;
    // A closed pipe counts as readable, so a server that dies early is noticed at once: the wait
    // succeeds and the read returns 0.
    if (!WaitReadable(pipeFds[0], std::max(timeoutMs, 0))) {
      lastError_ = "the automation server did not answer within " +
                   std::to_string(kServerStartTimeoutMs / 1000) + " seconds";
    } else if (read(pipeFds[0], &answer, 1) != 1) {
      answer = 0;
      lastError_ = "the automation server ended without serving";
    }
    close(pipeFds[0]);
    return answer;
  }

  // Each pass drops overdue clients, decides whether to end, waits, serves who has sent something
  // and then accepts one newcomer. It ends when no client is connected and LiveObjects is 0,
  // provided that someone has connected before or the first-client time is over.
  void Loop(int listener) {
    std::list<Connection> connections;
    const int64_t started = NowMs();
    bool acceptedAny = false;
    for (;;) {
      const int64_t now = NowMs();
      for (auto it = connections.begin(); it != connections.end();) {
        bool drop = false;
        // A client with an unfinished request is told why it is dropped; one that was merely idle
        // is closed without a message.
        if (it->partialSince && now - it->partialSince >= kRequestTimeoutMs) {
          Refuse(*it, "request not completed within " +
                          std::to_string(kRequestTimeoutMs / 1000) + " seconds");
          drop = true;
        } else if (now - it->lastActivity >= kIdleTimeoutMs) {
          drop = true;
        }
        if (drop) {
          close(it->fd);
          it = connections.erase(it);  // the session releases what the client held
        } else {
          ++it;
        }
      }
      if (connections.empty() && LiveObjects() == 0 &&
          (acceptedAny || now - started >= kFirstClientTimeoutMs))
        return;

      // poll does not notice a change in LiveObjects, so the loop looks again after a second at
      // the latest. A nearer deadline shortens the wait: with 300 ms left to some client's limit,
      // it is 300.
      int64_t wait = 1000;
      if (!acceptedAny) wait = std::min(wait, started + kFirstClientTimeoutMs - now);
      std::vector<pollfd> polls;
      polls.push_back({listener, POLLIN, 0});
      for (const Connection& c : connections) {
        polls.push_back({c.fd, POLLIN, 0});
        wait = std::min(wait, c.lastActivity + kIdleTimeoutMs - now);
        if (c.partialSince) wait = std::min(wait, c.partialSince + kRequestTimeoutMs - now);
      }
      // The lower bound matters because a negative timeout makes poll wait without limit.
      const int n = poll(polls.data(), polls.size(), static_cast<int>(std::max<int64_t>(wait, 0)));
      if (n < 0 && errno != EINTR) return;
      if (n <= 0) continue;

      // Slot 0 is the listener, so the first connection has slot 1. The index advances even when a
      // connection is erased, which keeps the list in step with `polls`.
      size_t index = 1;
      for (auto it = connections.begin(); it != connections.end(); ++index) {
        if (polls[index].revents && !Serve(*it)) {
          close(it->fd);
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
      // Newcomers are added after the walk above, because they have no slot in this pass's
      // `polls`.
      if (polls[0].revents & POLLIN) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0 && connections.size() >= kMaxConnections) {
          close(fd);
        } else if (fd >= 0) {
          acceptedAny = true;
          Connection& c = connections.emplace_back();
          c.fd = fd;
          c.lastActivity = NowMs();
          // The finder sees the classes registered in this process and does not go through
          // Activate, so a server does not pass a request on to another one. `this` stays valid
          // because the sessions end with Loop.
          c.session = std::make_unique<ServerSession>(
              [this](const Guid& clsid) { return classes_.Find(clsid); },
              static_cast<uint32_t>(getpid()));
        }
      }
    }
  }

  std::string directory_;
  Libraries& libraries_;
  std::unique_ptr<StationDir> clientDir_;
  std::weak_ptr<ClientConnection> connection_;
};

}  // namespace

// Registry and libraries are kept by reference and must outlive the returned services.
std::unique_ptr<ObjectServices> MakeStationObjectServices(std::string directory,
                                                          Registry& registry,
                                                          Libraries& libraries) {
  return std::make_unique<StationObjectServices>(std::move(directory), registry, libraries);
}

}  // namespace platform::objects
