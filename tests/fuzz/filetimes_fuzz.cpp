// filetimes.lst on any bytes: a list parses or names its line, and every line it keeps pins
// its own path (and, with a fixed clock, replaces a later host time) without a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/station/file_times.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<const platform::FileTimePins> pins;
  std::string error;
  if (!platform::FileTimePins::Parse(text, 889975800, -300, pins, error)) {
    if (error.rfind("filetimes.lst:", 0) != 0 || pins) std::abort();
    return 0;
  }
  if (!pins) std::abort();
  const timespec later{2000000000, 500};  // a pinned time has no fraction of a second
  for (const auto& line : pins->Lines()) {
    if (!pins->Pins(line.key) || !pins->PinnedTime(line.key)) std::abort();
    const size_t slash = line.key.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : line.key.substr(0, slash);
    const std::string name = slash == std::string::npos ? line.key : line.key.substr(slash + 1);
    if (!folder.empty() && pins->TimeOf(folder, name, later) == platform::HostFileTime(later))
      std::abort();
  }
  return 0;
}
