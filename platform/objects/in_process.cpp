// Object services within one process, and the station's default services.
#include "platform/objects/object_core.h"
#include "platform/station.h"

namespace platform {

namespace objects {

// Cookies count up from 1 and a removed one is not given to the next entry, so RegisterClassObject
// can hand back 0 to mean that nothing was registered.
uint32_t ClassTable::Add(const Guid& clsid, std::shared_ptr<ClassFactory> factory,
                         uint32_t flags) {
  const uint32_t cookie = nextCookie_++;
  entries_.push_back({cookie, clsid, std::move(factory), flags});
  return cookie;
}

bool ClassTable::Remove(uint32_t cookie) {
  return std::erase_if(entries_, [cookie](const Entry& e) { return e.cookie == cookie; }) > 0;
}

// The search runs in order of registration: if one clsid was added twice, the older factory
// answers until its cookie is removed, then the newer one does.
std::shared_ptr<ClassFactory> ClassTable::Find(const Guid& clsid) const {
  for (const Entry& e : entries_)
    if (e.clsid == clsid) return e.factory;
  return nullptr;
}

std::optional<std::string> ClassesRootDefault(Registry& registry, const std::string& path) {
  return QueryString(registry, Hive::ClassesRoot, path, "", 261);
}

bool InProcessServices::Initialize() {
  initialized_ = true;
  return true;
}

HRESULT InProcessServices::RegisterClassObject(const Guid& clsid,
                                               std::shared_ptr<ClassFactory> factory,
                                               uint32_t flags, uint32_t& cookie) {
  cookie = 0;
  if (!initialized_) return CO_E_NOTINITIALIZED;
  if (!factory) return E_INVALIDARG;
  cookie = classes_.Add(clsid, std::move(factory), flags);
  return S_OK;
}

HRESULT InProcessServices::RevokeClassObject(uint32_t cookie) {
  return classes_.Remove(cookie) ? S_OK : E_INVALIDARG;
}

int InProcessServices::RunServer(std::string& error) {
  error = "this station has no transport for automation clients";
  return 0;
}

// A backslash is refused because it would lead to a deeper key: "A\B" would read A\B\CLSID. A
// missing registry, a missing key and text that is no Guid end in the same status, with `clsid`
// left zeroed.
HRESULT InProcessServices::ClsidFromProgId(std::string_view progId, Guid& clsid) {
  clsid = Guid{};
  if (!registry_ || progId.empty() || progId.find('\\') != std::string_view::npos)
    return CO_E_CLASSSTRING;
  std::optional<std::string> text =
      ClassesRootDefault(*registry_, std::string(progId) + "\\CLSID");
  std::optional<Guid> parsed = text ? Guid::Parse(*text) : std::nullopt;
  if (!parsed) return CO_E_CLASSSTRING;
  clsid = *parsed;
  return S_OK;
}

// A class registered in this process wins over Activate, and serverPid_ 0 then says that no other
// process is involved. The old error text goes first, so LastError cannot report an earlier call's
// failure.
HRESULT InProcessServices::CreateInstance(const Guid& clsid, const Guid& iid,
                                          Dispatch*& object) {
  object = nullptr;
  lastError_.clear();
  if (!initialized_) return CO_E_NOTINITIALIZED;
  if (std::shared_ptr<ClassFactory> factory = classes_.Find(clsid)) {
    serverPid_ = 0;
    return factory->CreateInstance(iid, object);
  }
  return Activate(clsid, iid, object);
}

HRESULT InProcessServices::Activate(const Guid&, const Guid&, Dispatch*& object) {
  object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

}  // namespace objects

// Without a registry, ClsidFromProgId answers CO_E_CLASSSTRING for every ProgID.
std::unique_ptr<ObjectServices> MakeInProcessObjectServices() {
  return std::make_unique<objects::InProcessServices>(nullptr);
}

// Built at first use and then kept, so later callers find the classes registered by earlier ones.
ObjectServices& Station::objects() {
  if (!inProcessObjects_) inProcessObjects_ = MakeInProcessObjectServices();
  return *inProcessObjects_;
}

}  // namespace platform
