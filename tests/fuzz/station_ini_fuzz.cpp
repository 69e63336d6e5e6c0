// station.ini text: parsing and the services built from it never crash; a malformed file
// gives an error naming station.ini.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/station/ini.h"
#include "platform/station/sim_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::IniFile ini;
  std::string error;
  // The parse that notes bad lines and goes on finds the strict parse's error first.
  platform::IniFile lenient;
  std::vector<std::string> problems;
  std::string unused;
  if (!platform::ParseIni(text, "/nonexistent/station.ini", lenient, unused, &problems))
    std::abort();
  if (!platform::ParseIni(text, "/nonexistent/station.ini", ini, error)) {
    if (error.rfind("station.ini:", 0) != 0) std::abort();
    if (problems.empty() || problems.front() != error) std::abort();
    return 0;
  }
  if (!problems.empty()) std::abort();
  // The station directory does not exist: every drive is empty, nothing is written.
  auto files = platform::MakeSimFiles(ini, "/nonexistent", error);
  auto system = platform::MakeSimSystem(ini, nullptr, error);
  auto clock = platform::MakeSimClock(ini, error);
  if (files) {
    for (const auto& root : files->GetLogicalDriveStrings()) {
      files->GetDriveType(root);
      files->GetDiskFreeSpace(root);
      files->FindFirstFile(root + "*.*");
    }
    files->GetFileAttributes(files->GetCurrentDirectory());
  }
  if (system) {
    system->GetVersionEx();
    system->GetEnvironmentStrings();
    system->GetSystemInfo();
  }
  if (clock) clock->LocalTime(clock->Time());
  return 0;
}
