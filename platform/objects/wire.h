// The messages between an automation client and the local server on the station's socket.
// A frame is a 32-bit little-endian length and that many bytes of body; a body is one
// request (its operation byte first) or one reply (its status first). Numbers are little-
// endian; a text is a 32-bit length and its bytes; a class id is its 16 bytes.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/objects.h"
#include "platform/types.h"

namespace platform::objects {

constexpr uint32_t kMaxFrame = 64 * 1024;
constexpr uint32_t kProtocolMagic = 0x4F58564B;  // "KVXO"
constexpr uint16_t kProtocolVersion = 1;
constexpr uint16_t kMaxArguments = 16;

enum class Op : uint8_t {
  Hello = 1,           // magic, version -> the server's process id
  Create = 2,          // class id, interface id -> object id
  QueryInterface = 3,  // object, interface id -> status
  GetIds = 4,          // object, name -> dispatch id
  Invoke = 5,          // object, dispatch id, flags, arguments -> result, exception
  TypeInfo = 6,        // object -> class name, properties
  Release = 7,         // object -> references left
};

struct Request {
  Op op = Op::Hello;
  uint32_t magic = 0;
  uint16_t version = 0;
  Guid clsid, iid;
  uint32_t object = 0;
  std::string name;
  int32_t dispid = 0;
  uint16_t flags = 0;
  std::vector<Variant> args;
};

struct Reply {
  HRESULT status = S_OK;
  uint32_t value = 0;  // process id, object id, dispatch id or references left
  Variant result;
  ExcepInfo exception;
  TypeInfo type;
  std::string error;  // why a request was refused as malformed (RPC_E_INVALID_DATAPACKET)
};

// A request or reply body. Decoding refuses anything cut short, too long, of an unknown
// operation or variant type, or with bytes left over; `error` says what.
Bytes EncodeRequest(const Request& request);
bool DecodeRequest(std::span<const uint8_t> body, Request& request, std::string& error);
Bytes EncodeReply(Op op, const Reply& reply);
bool DecodeReply(Op op, std::span<const uint8_t> body, Reply& reply, std::string& error);
// The reply to a body that cannot be decoded.
Bytes EncodeRefusal(const std::string& error);

// A body with its length in front.
Bytes Frame(const Bytes& body);

// Collects bytes from a stream and hands out whole frame bodies.
class FrameReader {
 public:
  enum Result { kIncomplete, kFrame, kTooLarge };
  void Feed(std::span<const uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
  // kFrame with the next body; kTooLarge when a frame announces more than kMaxFrame bytes
  // (the stream cannot be followed after that).
  Result Next(Bytes& body);
  // Part of a frame is buffered.
  bool Pending() const { return !buffer_.empty(); }

 private:
  Bytes buffer_;
};

}  // namespace platform::objects
