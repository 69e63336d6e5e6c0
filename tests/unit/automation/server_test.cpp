// The local server as clients meet it: the agent program started for automation on the
// station, shared by every client while it runs, ending after the last release, and going on
// serving when a client sends junk or stops in the middle of a request.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "automation/classes.h"
#include "automation/registration.h"
#include "platform/objects/transport.h"
#include "platform/objects/wire.h"
#include "station_fixture.h"

namespace automation_test {
namespace {

using platform::DispatchPtr;
using platform::Variant;
namespace objects = platform::objects;

// Tests against a real server process, which creating an object starts from the path that
// registration wrote. Every test must let go of its objects before it returns, because TearDown
// waits for the server to end. Whether a server runs is judged by its lock in the station folder.
class ServerTest : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    // A server built with the sanitizers reports into the station folder, checked below.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* old = std::getenv(name);
      // The old value is copied before setenv can invalidate the pointer. An unset variable is
      // kept as nullopt, apart from an empty one, so that TearDown can unset it again.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      // Options are joined by colons: an old value of a=1 becomes a=1:log_path= and the path,
      // while an unset or empty one gets no leading colon. This must be done before the first
      // client, as the server inherits the environment it is started with.
      const std::string value = (old && *old ? std::string(old) + ":" : std::string()) +
                                "log_path=" + (dir_ / "sanitizer").string();
      setenv(name, value.c_str(), 1);
    }
    Load("win95");
    kvx::automation::RegisterAutomation(*station_);
  }
  void TearDown() override {
    // Waiting comes first: a report may be written as late as the server's exit, and the base
    // TearDown deletes the folder that holds both the reports and the lock.
    EXPECT_TRUE(ServerEnds()) << "the server outlived its clients";
    // The sanitizers add the process id to log_path, so the files are matched by prefix; rfind
    // from position 0 returns 0 only for a name that begins with the word.
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_NE(entry.path().filename().string().rfind("sanitizer", 0), 0u)
          << "the server's sanitizer report " << entry.path();
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    StationFixture::TearDown();
  }
  // A client of its own: the station loaded once more (through `through`, when given).
  std::unique_ptr<platform::Station> Client(const fs::path& through = {}) {
    std::string error;
    auto client = platform::LoadStation((through.empty() ? dir_ : through).string(), error);
    if (!client) throw std::runtime_error(error);
    client->SetUi(&ui_);
    EXPECT_TRUE(client->objects().Initialize());
    platform::Station* s = client.get();
    // The check captures the plain pointer, since the unique_ptr is moved out to the caller while
    // the station itself stays at the same address. The client applies it to the registered path
    // before starting the program.
    client->objects().SetServerCheck(
        [s](std::string_view path) { return kvx::automation::IsAgentServerPath(*s, path); });
    return client;
  }
  // A failure is recorded but does not stop the test, and the pointer returned may then be empty,
  // so callers assert on it before they use it.
  static DispatchPtr Create(platform::Station& client, const char* progId) {
    platform::Guid clsid;
    DispatchPtr object;
    EXPECT_EQ(client.objects().ClsidFromProgId(progId, clsid), platform::S_OK);
    EXPECT_EQ(client.objects().CreateInstance(clsid, platform::IID_IDispatch, object.Out()),
              platform::S_OK)
        << client.objects().LastError();
    return object;
  }
  static Variant Get(const DispatchPtr& object, const char* name) {
    int32_t dispid = 0;
    Variant value;
    platform::ExcepInfo exception;
    EXPECT_EQ(object->GetIDsOfNames(name, dispid), platform::S_OK);
    EXPECT_EQ(object->Invoke(dispid, platform::DISPATCH_PROPERTYGET, {}, value, exception),
              platform::S_OK);
    return value;
  }
  // The server's lock is free within five seconds, and its socket gone.
  bool ServerEnds() {
    std::string error;
    // Up to 100 tries with 50 ms between them make the five seconds. Once the lock is taken, the
    // socket is looked for while dir is still in scope; a socket left behind gives false at once.
    for (int i = 0; i < 100; ++i) {
      auto dir = objects::StationDir::Open(dir_.string(), error);
      if (dir && dir->TryLockServer(error)) return !fs::exists(dir_ / objects::kSocketName);
      usleep(50000);
    }
    return false;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  bool ServerRuns() {
    std::string error;
    auto dir = objects::StationDir::Open(dir_.string(), error);
    // Any failure to take the lock counts as a running server, and a folder that cannot be opened
    // counts as none.
    return dir && !dir->TryLockServer(error);
  }
};

TEST_F(ServerTest, TwoClientsAtOnceShareOneServerWhichEndsAfterTheLastRelease) {
  auto first = Client(), second = Client();
  DispatchPtr cpu = Create(*first, "KESTA32.CPU");
  DispatchPtr os = Create(*second, "KESTA32.OS");
  ASSERT_TRUE(cpu && os);
  const uint32_t server = first->objects().ServerProcessId();
  // The id must be a real one and not the test's own, which shows that the objects live in another
  // process; the same id from the second client shows that it is shared.
  EXPECT_NE(server, 0u);
  EXPECT_NE(server, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(second->objects().ServerProcessId(), server);

  struct stat st;
  ASSERT_EQ(stat((dir_ / objects::kSocketName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The socket is readable and writable for its owner alone, whatever the umask of the process
  // that started the server.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(Get(cpu, "Speed"), Variant::I2(166));
  EXPECT_EQ(Get(os, "Version"), Variant::Text("4.0"));
  cpu.Reset();
  EXPECT_EQ(Get(os, "Vendor"), Variant::Text("Microsoft"));
  EXPECT_TRUE(ServerRuns()) << "the second client still holds an object";
  // Both clients are still alive here, so it is the release of the last object that ends the
  // server and not the end of a client.
  os.Reset();
  EXPECT_TRUE(ServerEnds());
}

// The station folder may be named through a link, as for every program of the station; the
// server's lock inside it is never opened through one.
TEST_F(ServerTest, StationNamedThroughALinkIsServedButALinkAtTheLockIsNotFollowed) {
  // The link lies beside the station folder and not in it, so the fixture's cleanup would not
  // remove it; the test does so itself below.
  const fs::path link = dir_.string() + ".link";
  fs::create_directory_symlink(dir_, link);
  {
    auto client = Client(link);
    DispatchPtr cpu = Create(*client, "KESTA32.CPU");
    ASSERT_TRUE(cpu);
    EXPECT_EQ(Get(cpu, "Speed"), Variant::I2(166));
  }
  EXPECT_TRUE(ServerEnds());
  fs::remove(link);

  const fs::path outside = dir_.string() + ".outside";
  std::ofstream(outside) << "not a lock";
  // The lock may be replaced only now that the server has ended. The target is an ordinary file
  // that could be opened, so the failure must come from the link itself.
  fs::remove(dir_ / objects::kServerLockName);
  fs::create_symlink(outside, dir_ / objects::kServerLockName);
  std::string error;
  auto dir = objects::StationDir::Open(dir_.string(), error);
  ASSERT_TRUE(dir) << error;
  EXPECT_FALSE(dir->TryLockServer(error));
  EXPECT_NE(error.find("cannot open the server lock"), std::string::npos) << error;
  // The link has to go before TearDown, which takes the lock to see that no server is left and
  // would otherwise fail for five seconds.
  fs::remove(dir_ / objects::kServerLockName);
  fs::remove(outside);
}

// A raw connection to the server: sends bytes, reads one reply.
class Raw {
 public:
  // Connects without starting a server, so a test must already hold an object through a client to
  // keep one running.
  explicit Raw(const fs::path& dir) {
    std::string error;
    dir_ = objects::StationDir::Open(dir.string(), error);
    EXPECT_EQ(dir_->Connect(fd_, error), objects::StationDir::kConnected) << error;
  }
  ~Raw() {
    if (fd_ >= 0) close(fd_);
  }
  void Send(const platform::Bytes& bytes) { EXPECT_TRUE(objects::WriteAll(fd_, bytes, 5000)); }
  // The refusal text of the next reply, or "(closed)".
  std::string Refusal() {
    platform::Bytes body;
    for (;;) {
      // The reader is asked before the socket, because one recv can bring more than one frame and
      // the rest stays in the reader for the next call.
      if (reader_.Next(body) == objects::FrameReader::kFrame) break;
      uint8_t buffer[512];
      if (!objects::WaitReadable(fd_, 5000)) return "(no answer)";
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      // Zero means that the server closed the connection and a negative result that it failed;
      // both count as closed.
      if (n <= 0) return "(closed)";
      reader_.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    }
    objects::Reply a;
    std::string error;
    EXPECT_TRUE(objects::DecodeReply(objects::Op::Hello, body, a, error)) << error;
    return a.status == platform::RPC_E_INVALID_DATAPACKET ? a.error : "(accepted)";
  }
  // Closes only the sending half: the server sees the end of the stream, yet its refusal can still
  // be received.
  void EndWriting() { shutdown(fd_, SHUT_WR); }

 private:
  std::unique_ptr<objects::StationDir> dir_;
  int fd_ = -1;
  objects::FrameReader reader_;
};

TEST_F(ServerTest, JunkAndCutOffRequestsAreRefusedWhileOtherClientsAreServed) {
  auto client = Client();
  DispatchPtr cpu = Create(*client, "KESTA32.CPU");
  ASSERT_TRUE(cpu);

  Raw junk(dir_);
  // The frame is well formed and only its content is bad, so the server still knows where the next
  // request begins and accepts a greeting on the same connection.
  junk.Send(objects::Frame({0xDE, 0xAD}));
  EXPECT_EQ(junk.Refusal(), "malformed request: unknown operation 222");
  objects::Request hello;
  hello.magic = objects::kProtocolMagic;
  hello.version = objects::kProtocolVersion;
  junk.Send(objects::Frame(objects::EncodeRequest(hello)));
  EXPECT_EQ(junk.Refusal(), "(accepted)");
  // The length reads as 0x7FFFFFFF. With such a frame there is no telling where the next one
  // starts, so the refusal is followed by the end of the connection.
  junk.Send({0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});
  EXPECT_EQ(junk.Refusal(), "request larger than 65536 bytes");
  EXPECT_EQ(junk.Refusal(), "(closed)");

  Raw cut(dir_);
  // The length promises 12 bytes and two arrive before the writing side is closed.
  cut.Send({12, 0, 0, 0, 1, 0x4B});
  cut.EndWriting();
  EXPECT_EQ(cut.Refusal(), "request cut off");
  EXPECT_EQ(cut.Refusal(), "(closed)");

  // The object created before the junk still answers, and a new one can be created, so the faults
  // stayed within their own connections.
  EXPECT_EQ(Get(cpu, "ProcType"), Variant::Text("Pentium"));
  DispatchPtr os = Create(*client, "KESTA32.OS");
  EXPECT_EQ(Get(os, "Name"), Variant::Text("Windows 95 Build 1111 B"));
}

}  // namespace
}  // namespace automation_test
