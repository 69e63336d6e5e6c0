// The parts of the object services that every station shares: the class objects this process
// registered, the application's object count, and ProgID lookup in HKEY_CLASSES_ROOT.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/objects.h"
#include "platform/registry.h"

namespace platform::objects {

class ClassTable {
 public:
  uint32_t Add(const Guid& clsid, std::shared_ptr<ClassFactory> factory, uint32_t flags);
  bool Remove(uint32_t cookie);
  std::shared_ptr<ClassFactory> Find(const Guid& clsid) const;

 private:
  struct Entry {
    uint32_t cookie;
    Guid clsid;
    std::shared_ptr<ClassFactory> factory;
    uint32_t flags;
  };
  std::vector<Entry> entries_;
  uint32_t nextCookie_ = 1;
};

// Reads the default value of HKEY_CLASSES_ROOT\<path> (at most 260 characters).
std::optional<std::string> ClassesRootDefault(Registry& registry, const std::string& path);

// The in-process services; a station with a transport derives and adds activation and the
// server loop.
class InProcessServices : public ObjectServices {
 public:
  explicit InProcessServices(Registry* registry) : registry_(registry) {}
  bool Initialize() override;
  HRESULT RegisterClassObject(const Guid& clsid, std::shared_ptr<ClassFactory> factory,
                              uint32_t flags, uint32_t& cookie) override;
  HRESULT RevokeClassObject(uint32_t cookie) override;
  void LockApp() override { ++liveObjects_; }
  void UnlockApp() override {
    if (liveObjects_ > 0) --liveObjects_;
  }
  int LiveObjects() const override { return liveObjects_; }
  int RunServer(std::string& error) override;
  HRESULT ClsidFromProgId(std::string_view progId, Guid& clsid) override;
  void SetServerCheck(std::function<bool(std::string_view)> check) override {
    serverCheck_ = std::move(check);
  }
  HRESULT CreateInstance(const Guid& clsid, const Guid& iid, Dispatch*& object) override;
  uint32_t ServerProcessId() const override { return serverPid_; }
  std::string LastError() const override { return lastError_; }

 protected:
  // Creation of a class that this process does not offer.
  virtual HRESULT Activate(const Guid& clsid, const Guid& iid, Dispatch*& object);

  Registry* registry_;
  ClassTable classes_;
  bool initialized_ = false;
  int liveObjects_ = 0;
  std::function<bool(std::string_view)> serverCheck_;
  uint32_t serverPid_ = 0;
  std::string lastError_;
};

}  // namespace platform::objects
