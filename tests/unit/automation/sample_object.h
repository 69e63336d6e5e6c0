// A small class of the framework's automation base, with a count of its live objects, for
// the tests and the fuzz target of the object layer.
#pragma once
#include "platform/objects.h"

namespace automation_test {

inline const platform::Guid kSampleInterface =
    *platform::Guid::Parse("CD0EBD23-0494-477A-93AC-6444E9E89392");
inline int g_liveSamples = 0;

class Sample : public platform::AutomationObject {
 public:
  Sample()
      : AutomationObject(kSampleInterface, "Sample",
                         {{"Name", platform::VT_BSTR}, {"Speed", platform::VT_I2}}) {
    ++g_liveSamples;
  }

 protected:
  ~Sample() override { --g_liveSamples; }
  platform::Variant GetProperty(size_t index) override {
    return index == 0 ? platform::Variant::Text("Pentium") : platform::Variant::I2(166);
  }
};

class SampleFactory : public platform::ClassFactory {
 public:
  platform::HRESULT CreateInstance(const platform::Guid& iid,
                                   platform::Dispatch*& object) override {
    platform::Dispatch* created = new Sample;
    const platform::HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  }
};

}  // namespace automation_test
