// The automation server's request reader: bytes as a client could send them on the socket,
// cut into frames and answered by one session. Nothing crashes, every reply decodes, and the
// session's end releases every object it still holds.
#include <cstdint>
#include <cstdlib>

#include "platform/objects.h"
#include "platform/objects/server_session.h"
#include "platform/objects/wire.h"

namespace {

using namespace platform;
using namespace platform::objects;

int g_live = 0;

class Sample : public AutomationObject {
 public:
  Sample() : AutomationObject(IID_IDispatch, "Sample", {{"Name", VT_BSTR}, {"Count", VT_I4}}) {
    ++g_live;
  }

 protected:
  ~Sample() override { --g_live; }
  Variant GetProperty(size_t index) override {
    return index == 0 ? Variant::Text("x") : Variant::I4(7);
  }
};

class SampleFactory : public ClassFactory {
 public:
  HRESULT CreateInstance(const Guid& iid, Dispatch*& object) override {
    Dispatch* created = new Sample;
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  }
};

}  // namespace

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
    if (static_cast<size_t>(g_live) != session.Objects()) std::abort();
  }
  if (g_live != 0) std::abort();
  return 0;
}
