// One client's conversation with the local server, without the socket: each request body in,
// one reply body out. The session holds one reference to every object its client created and
// has not released, and releases them when it ends (the client went away).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/objects.h"
#include "platform/objects/wire.h"

namespace platform::objects {

class ServerSession {
 public:
  using FindClass = std::function<std::shared_ptr<ClassFactory>(const Guid& clsid)>;
  static constexpr size_t kMaxObjects = 1024;

  ServerSession(FindClass findClass, uint32_t serverPid)
      : findClass_(std::move(findClass)), serverPid_(serverPid) {}
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // The reply to one request body. A body that does not decode gets a refusal naming the
  // fault (`refused` set); the session goes on.
  Bytes Handle(std::span<const uint8_t> body, std::string* refused = nullptr);
  size_t Objects() const { return objects_.size(); }

 private:
  Reply Answer(const Request& request);
  FindClass findClass_;
  uint32_t serverPid_;
  bool greeted_ = false;
  std::map<uint32_t, Dispatch*> objects_;
  uint32_t nextObject_ = 1;
};

}  // namespace platform::objects
