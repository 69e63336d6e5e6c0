// The automation server's request reader: bytes as a client could send them on the socket,
// cut into frames and answered by one session. Nothing crashes, every reply decodes, and the
// session's end releases every object it still holds.
#include <cstdint>
#include <cstdlib>

#include "platform/objects.h"
#include "platform/objects/server_session.h"
#include "platform/objects/wire.h"
#include "tests/unit/automation/sample_object.h"

using namespace platform;
using namespace platform::objects;
using automation_test::g_liveSamples;
using automation_test::SampleFactory;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto factory = std::make_shared<SampleFactory>();
  {
    ServerSession session([&](const Guid&) { return factory; }, 1);
    FrameReader reader;
    reader.Feed(std::span<const uint8_t>(data, size));
    Bytes body;
    while (reader.Next(body) == FrameReader::kFrame) {
      const Bytes reply = session.Handle(body);
      Request q;
      std::string error;
      const Op op = DecodeRequest(body, q, error) ? q.op : Op::Hello;
      Reply a;
      if (!DecodeReply(op, reply, a, error)) std::abort();
    }
    if (static_cast<size_t>(g_liveSamples) != session.Objects()) std::abort();
  }
  if (g_liveSamples != 0) std::abort();
  return 0;
}
