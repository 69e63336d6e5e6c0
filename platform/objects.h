// Object services for automation: class objects, dispatch interfaces with reference counting,
// and activation of a local server by ProgID through HKEY_CLASSES_ROOT. What it answers:
//   OleInitialize                              ObjectServices::Initialize
//   CoRegisterClassObject, CoRevokeClassObject RegisterClassObject, RevokeClassObject
//   the application's object count             LockApp, UnlockApp, LiveObjects
//   a local server's message loop              RunServer
//   CLSIDFromProgID                            ClsidFromProgId
//   CoCreateInstance                           CreateInstance: a class object registered in
//                                              this process first, else the class's
//                                              LocalServer32, started on the same station
//   IDispatch                                  GetIDsOfNames, Invoke (property get and put),
//                                              GetTypeInfo (the property names and types)
// Not answered: in-process servers, methods with arguments, type libraries, monikers.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  std::array<uint8_t, 8> data4{};
  bool operator==(const Guid&) const = default;
  // "{2BEC2664-38E1-42DC-BA58-FF825EA31F86}", upper-case hex, as the registry keeps it.
  std::string ToString() const;
  // The text form, braces optional; no value for anything else.
  static std::optional<Guid> Parse(std::string_view text);
};
extern const Guid IID_IUnknown;
extern const Guid IID_IDispatch;

using HRESULT = int32_t;
constexpr HRESULT MakeHresult(uint32_t code) { return static_cast<HRESULT>(code); }
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);     // ProgID not registered
constexpr HRESULT CO_E_APPNOTFOUND = MakeHresult(0x800401F5);     // no LocalServer32
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);  // class id not registered
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
constexpr HRESULT CO_E_BADPATH = MakeHresult(0x80080004);  // LocalServer32 is another program
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHresult(0x80080005);
constexpr HRESULT RPC_E_SERVER_DIED = MakeHresult(0x80010007);
constexpr HRESULT RPC_E_INVALID_DATAPACKET = MakeHresult(0x80010009);
constexpr HRESULT RPC_E_DISCONNECTED = MakeHresult(0x80010108);
constexpr HRESULT RPC_E_TIMEOUT = MakeHresult(0x8001011F);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }

// The variant types the objects use.
enum : uint16_t { VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_BSTR = 8, VT_BOOL = 11 };
constexpr int16_t VARIANT_TRUE = -1;

struct Variant {
  uint16_t vt = VT_EMPTY;
  int32_t number = 0;  // VT_I2, VT_I4; VT_BOOL is VARIANT_TRUE or 0
  std::string text;    // VT_BSTR: a string of its own for the caller
  static Variant I2(int16_t value) { return {VT_I2, value, {}}; }
  static Variant I4(int32_t value) { return {VT_I4, value, {}}; }
  static Variant Bool(bool value) { return {VT_BOOL, value ? VARIANT_TRUE : 0, {}}; }
  static Variant Text(std::string value) { return {VT_BSTR, 0, std::move(value)}; }
  bool operator==(const Variant&) const = default;
};

enum : uint16_t { DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4 };

// The dispatch exception of an Invoke that answers DISP_E_EXCEPTION.
struct ExcepInfo {
  uint16_t code = 0;
  std::string source;
  std::string description;
  HRESULT scode = 0;
};

// The names and types of a class's properties in dispatch order: dispatch id = index + 1.
struct PropertyInfo {
  std::string name;
  uint16_t vt = VT_EMPTY;
};
struct TypeInfo {
  std::string className;
  std::vector<PropertyInfo> properties;
};

// IDispatch (with IUnknown). An object starts with one reference, its creator's; Release of
// the last one destroys it.
class Dispatch {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // S_OK with one more reference in `out`, or E_NOINTERFACE.
  virtual HRESULT QueryInterface(const Guid& iid, Dispatch*& out) = 0;
  // Names compare without regard to case.
  virtual HRESULT GetIDsOfNames(std::string_view name, int32_t& dispid) = 0;
  virtual HRESULT GetTypeInfo(TypeInfo& info) = 0;
  virtual HRESULT Invoke(int32_t dispid, uint16_t flags, std::span<const Variant> args,
                         Variant& result, ExcepInfo& exception) = 0;

 protected:
  virtual ~Dispatch() = default;
};

// Holds one reference to an object and releases it.
class DispatchPtr {
 public:
  DispatchPtr() = default;
  explicit DispatchPtr(Dispatch* adopted) : p_(adopted) {}
  DispatchPtr(const DispatchPtr&) = delete;
  DispatchPtr& operator=(const DispatchPtr&) = delete;
  DispatchPtr(DispatchPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  DispatchPtr& operator=(DispatchPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  ~DispatchPtr() { Reset(); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  Dispatch* get() const { return p_; }
  Dispatch* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: the old object is released first.
  Dispatch*& Out() {
    Reset();
    return p_;
  }

 private:
  Dispatch* p_ = nullptr;
};

// A class object: makes objects of its class.
class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  virtual HRESULT CreateInstance(const Guid& iid, Dispatch*& object) = 0;
};

enum : uint32_t { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1 };

// The string of the framework's string table for a property write it refuses.
constexpr int kIdsSetNotSupported = 61837;
constexpr const char* kSetNotSupportedText = "Unable to write read-only property.";

// The framework's automation base class: a dispatch interface over a table of read-only
// properties. It answers to IUnknown, IDispatch and the class's own interface id; a
// property write is refused with the dispatch exception of kIdsSetNotSupported.
class AutomationObject : public Dispatch {
 public:
  AutomationObject(const Guid& iid, std::string className, std::vector<PropertyInfo> properties);
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT QueryInterface(const Guid& iid, Dispatch*& out) override;
  HRESULT GetIDsOfNames(std::string_view name, int32_t& dispid) override;
  HRESULT GetTypeInfo(TypeInfo& info) override;
  HRESULT Invoke(int32_t dispid, uint16_t flags, std::span<const Variant> args, Variant& result,
                 ExcepInfo& exception) override;
  const std::string& ClassName() const { return className_; }

 protected:
  ~AutomationObject() override = default;
  // The value of the property at `index` (dispatch id - 1).
  virtual Variant GetProperty(size_t index) = 0;

 private:
  Guid iid_;
  std::string className_;
  std::vector<PropertyInfo> properties_;
  uint32_t references_ = 1;
};

// Timeouts of the local server transport (milliseconds), documented in docs/automation.md.
constexpr int kServerStartTimeoutMs = 10000;  // client: until a started server listens
constexpr int kReplyTimeoutMs = 60000;        // client: one reply (creation runs detection)
constexpr int kRequestTimeoutMs = 5000;       // server: the rest of a request once begun
constexpr int kIdleTimeoutMs = 120000;        // server: a connection that sends nothing
constexpr int kFirstClientTimeoutMs = 10000;  // server: the first client after start

class ObjectServices {
 public:
  virtual ~ObjectServices() = default;
  // OleInitialize: false when the station's object libraries cannot be used.
  virtual bool Initialize() = 0;

  // Class objects this process offers.
  virtual HRESULT RegisterClassObject(const Guid& clsid, std::shared_ptr<ClassFactory> factory,
                                      uint32_t flags, uint32_t& cookie) = 0;
  virtual HRESULT RevokeClassObject(uint32_t cookie) = 0;
  // The count of live objects that keeps the application running.
  virtual void LockApp() = 0;
  virtual void UnlockApp() = 0;
  virtual int LiveObjects() const = 0;
  // Serves the registered class objects to the station's clients until no object is alive
  // and no client is connected. 1 after serving (or when another server of the station is
  // already serving), 0 when no server can be set up, with `error` saying why.
  virtual int RunServer(std::string& error) = 0;

  // Client side.
  virtual HRESULT ClsidFromProgId(std::string_view progId, Guid& clsid) = 0;
  // Decides which LocalServer32 paths may be started; without a check none is.
  virtual void SetServerCheck(std::function<bool(std::string_view serverPath)> check) = 0;
  virtual HRESULT CreateInstance(const Guid& clsid, const Guid& iid, Dispatch*& object) = 0;
  // The process id of the server the last activation talked to (0: in this process or none).
  virtual uint32_t ServerProcessId() const = 0;
  // A text for the last failure of CreateInstance beyond its HRESULT (which path, which
  // server problem); empty when there is none.
  virtual std::string LastError() const = 0;
};

// Object services of this process only: class objects registered here are created here, and
// there is no server to start (RunServer and activation of other classes fail). Stations
// without a transport of their own use these.
std::unique_ptr<ObjectServices> MakeInProcessObjectServices();

}  // namespace platform
