// REGEDIT4 text: parsing never crashes, and whatever parses writes back to text that reads
// back to the same model.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/station/regedit4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::RegistryModel model;
  std::string error;
  if (!platform::ParseRegedit4(text, "registry.reg", model, error)) {
    if (error.rfind("registry.reg:", 0) != 0) std::abort();
    return 0;
  }
  std::string written = platform::WriteRegedit4(model);
  platform::RegistryModel again;
  if (!platform::ParseRegedit4(written, "registry.reg", again, error)) std::abort();
  if (platform::WriteRegedit4(again) != written) std::abort();
  return 0;
}
