// The drive listing on any host names (one per line of the input; a '/' makes folders): the
// walk of the software scan ends, lists only names a Windows path can spell and meets no more
// files than there are.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/report.h"
#include "platform/ui.h"
#include "softscan/software_scan.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzStation folder("drive_listing_fuzz");
  folder.Clear();
  folder.Write("station.ini",
               "[station]\nplatform=win95\nprogram=C:\\KESTA32.EXE\n[drives]\nC=fixed\n");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  uint32_t made = 0;
  for (int n = 0; n < 64 && !input.empty(); ++n) {
    const size_t end = input.find('\n');
    std::string name(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    // What the host can hold: no NUL, no empty, "." or ".." part, no name past its limit.
    bool fits = !name.empty() && name.find('\0') == std::string::npos && name.size() < 1000;
    for (size_t pos = 0; fits && pos <= name.size();) {
      size_t slash = name.find('/', pos);
      if (slash == std::string::npos) slash = name.size();
      const std::string part = name.substr(pos, slash - pos);
      fits = !part.empty() && part != "." && part != ".." && part.size() < 200;
      pos = slash + 1;
    }
    if (!fits) continue;
    std::error_code ec;
    const std::filesystem::path host = folder.dir() / "drives/C" / name;
    if (std::filesystem::exists(host, ec)) continue;
    folder.Write("drives/C/" + name, "x");
    if (std::filesystem::is_regular_file(host, ec)) ++made;
  }
  auto station = folder.Load();
  if (!station) __builtin_trap();
  platform::RecordingUi ui;
  station->SetUi(&ui);
  kvx::ReportSink sink(&ui);
  kvx::SoftwareScan scan(*station, sink);
  uint32_t scanned = 0, found = 0;
  if (!scan.StartScan(&scanned, &found, "FUZZ", "C:\\OUT.NSW", {"*"}, 3)) __builtin_trap();
  if (scanned > made || found != scanned) __builtin_trap();
  return 0;
}
