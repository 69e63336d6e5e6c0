// The MIF reader on any text: it reads it or names the file and a line of it, never more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/station/mif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::MifDatabase db;
  std::string error;
  if (platform::ParseMif(text, "dmi.mif", db, error)) {
    if (!error.empty()) std::abort();
    // Every row holds one value per attribute of its group.
    for (const auto& c : db.components)
      for (const auto& g : c.groups)
        for (const auto& row : g.rows)
          if (row.size() != g.attributes.size()) std::abort();
  } else if (error.rfind("dmi.mif:", 0) != 0) {
    std::abort();
  }
  return 0;
}
