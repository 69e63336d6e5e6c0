// The automation classes: each wraps one hardware part, made when a client creates the object
// and, for most classes, detected at once; the object's read-only properties return fields
// of that part. Display and Write are never called, so nothing is shown or written.
#pragma once
#include <memory>
#include <span>

#include "framework/backbone.h"
#include "framework/part.h"
#include "platform/objects.h"

namespace platform {
class Station;
}

namespace kvx::automation {

struct PropertyDef {
  const char* name;
  uint16_t vt;  // VT_BSTR, VT_BOOL, VT_I2 or VT_I4
  platform::Variant (*get)(const Part* part);
};

class PartObject;

struct AutomationClass {
  const char* progId;
  const char* className;
  const char* clsid;  // fixed from build to build: clients and the registry refer to them
  const char* iid;
  int partId;  // 0: no part inside
  bool detect;
  std::span<const PropertyDef> properties;
  PartObject* (*create)(const AutomationClass& cls, platform::Station& station,
                        PartFactory factory);
};

// The 16 classes in the order the program declares them.
std::span<const AutomationClass> AutomationClasses();
platform::Guid ClassId(const AutomationClass& cls);
platform::Guid InterfaceId(const AutomationClass& cls);

// An object of an automation class with its part inside. It counts as one live object of
// the application from its creation to its destruction.
class PartObject : public platform::AutomationObject {
 public:
  PartObject(const AutomationClass& cls, platform::Station& station, PartFactory factory);
  const AutomationClass& Class() const { return cls_; }
  Part* part() const { return part_.get(); }

 protected:
  ~PartObject() override;
  platform::Variant GetProperty(size_t index) override;

 private:
  const AutomationClass& cls_;
  platform::Station& station_;
  std::unique_ptr<Part> part_;
};

// The classes under their own names, which are also their run-time type names.
#define KVX_AUTOMATION_CLASS(Name)                                               \
  class Name : public PartObject {                                               \
   public:                                                                       \
    Name(const AutomationClass& cls, platform::Station& station, PartFactory f) \
        : PartObject(cls, station, f) {}                                         \
  };
KVX_AUTOMATION_CLASS(BIOSpart)
KVX_AUTOMATION_CLASS(GamePort)
KVX_AUTOMATION_CLASS(Mouse)
KVX_AUTOMATION_CLASS(Env)
KVX_AUTOMATION_CLASS(Keyboard)
KVX_AUTOMATION_CLASS(SCSI)
KVX_AUTOMATION_CLASS(mem)
KVX_AUTOMATION_CLASS(System)
KVX_AUTOMATION_CLASS(Net)
KVX_AUTOMATION_CLASS(CPUInt)
KVX_AUTOMATION_CLASS(SerPort)
KVX_AUTOMATION_CLASS(Station)
KVX_AUTOMATION_CLASS(ParPort)
KVX_AUTOMATION_CLASS(Video)
KVX_AUTOMATION_CLASS(OS)
KVX_AUTOMATION_CLASS(Drive)
#undef KVX_AUTOMATION_CLASS

// The class object of a class: makes its objects on `station` with parts from `factory`.
std::shared_ptr<platform::ClassFactory> MakeClassFactory(const AutomationClass& cls,
                                                         platform::Station& station,
                                                         PartFactory factory);

}  // namespace kvx::automation
