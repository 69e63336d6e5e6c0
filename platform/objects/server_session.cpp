/*
 * Turns one client's encoded requests into calls on objects of this process and encodes what comes
 * back. Handle decodes a body, insists that a Hello succeeds first, and passes the request to
 * Answer, which creates objects through the class finder or looks them up by number. The numbers
 * stand in for pointers on the client's side. The map behind them owns one reference per entry,
 * given up by a Release request or by the destructor.
 */
#include "platform/objects/server_session.h"

namespace platform::objects {

ServerSession::~ServerSession() {
  for (auto& [id, object] : objects_) object->Release();
}

Bytes ServerSession::Handle(std::span<const uint8_t> body, std::string* refused) {
  Request request;
  std::string error;
  if (!DecodeRequest(body, request, error)) {
    if (refused) *refused = error;
    return EncodeRefusal("malformed request: " + error);
  }
  if (!greeted_ && request.op != Op::Hello) {
    if (refused) *refused = "no greeting";
    return EncodeRefusal("a session begins with its greeting");
  }
  return EncodeReply(request.op, Answer(request));
}

Reply ServerSession::Answer(const Request& q) {
  Reply a;
  if (q.op == Op::Hello) {
    if (q.magic != kProtocolMagic || q.version != kProtocolVersion) {
      a.status = RPC_E_INVALID_DATAPACKET;
      a.error = "unknown protocol";
      return a;
    }
    greeted_ = true;
    a.value = serverPid_;
    return a;
  }
  if (q.op == Op::Create) {
    std::shared_ptr<ClassFactory> factory = findClass_ ? findClass_(q.clsid) : nullptr;
    if (!factory) {
      a.status = REGDB_E_CLASSNOTREG;
      return a;
    }
    // Checked before the factory runs, so a full session creates nothing that it would have to
    // give back.
    if (objects_.size() >= kMaxObjects) {
      a.status = E_OUTOFMEMORY;
      return a;
    }
    Dispatch* object = nullptr;
    a.status = factory->CreateInstance(q.iid, object);
    if (Succeeded(a.status) && object) {
      a.value = nextObject_++;
      objects_[a.value] = object;
    } else if (Succeeded(a.status)) {
      // Success without an object becomes a failure, so a successful reply carries a number that
      // is in the map.
      a.status = E_FAIL;
    }
    return a;
  }

  auto it = objects_.find(q.object);
  if (it == objects_.end()) {
    a.status = RPC_E_DISCONNECTED;  // an object this client does not hold
    return a;
  }
  Dispatch* object = it->second;
  switch (q.op) {
    case Op::QueryInterface: {
      Dispatch* other = nullptr;
      a.status = object->QueryInterface(q.iid, other);
      if (other) other->Release();  // the session's one reference stands for every interface
      break;
    }
    case Op::GetIds: {
      int32_t dispid = -1;
      a.status = object->GetIDsOfNames(q.name, dispid);
      a.value = static_cast<uint32_t>(dispid);
      break;
    }
    case Op::Invoke:
      a.status = object->Invoke(q.dispid, q.flags, q.args, a.result, a.exception);
      break;
    case Op::TypeInfo:
      a.status = object->GetTypeInfo(a.type);
      break;
    case Op::Release:
      // The entry goes before the reference does, so the destructor cannot release the object a
      // second time.
      objects_.erase(it);
      a.value = object->Release();
      break;
    default:
      a.status = E_INVALIDARG;
  }
  return a;
}

}  // namespace platform::objects
