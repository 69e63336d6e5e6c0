// attributes.lst on any bytes: a malformed line is an error naming the file and the line;
// what parses holds only the four attributes a file can keep, and a path for each.
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/station/sim_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<platform::AttributeLine> lines;
  std::string error;
  if (!platform::ParseAttributeList(text, lines, error)) {
    if (error.rfind("attributes.lst:", 0) != 0) __builtin_trap();
    return 0;
  }
  constexpr uint32_t kKept = platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN |
                             platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_ARCHIVE;
  for (const auto& line : lines) {
    if ((line.attributes & ~kKept) || line.path.empty()) __builtin_trap();
  }
  return 0;
}
