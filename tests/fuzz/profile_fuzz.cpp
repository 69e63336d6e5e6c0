// Profile files (WIN.INI, SYSTEM.INI, KESTALDR.INI) on any bytes, read and written through a
// station: every section and key reads without a crash, and an entry written reads back.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_station.h"

namespace {

fuzz::FuzzStation& Folder() {
  static fuzz::FuzzStation folder("profile_fuzz");
  static bool made = [] {
    folder.Write("station.ini",
                 "[station]\nplatform=win95\nprogram=C:\\KESTA32.EXE\nwindows=C:\\WINDOWS\n"
                 "[clock]\nnow=1998-03-15 10:30:00\n[drives]\nC=fixed\n");
    return true;
  }();
  (void)made;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kFiles[] = {"WIN.INI", "SYSTEM.INI", "KESTALDR.INI"};
  // The first byte picks the file and the rest becomes its contents: '[' is 91, 91 % 3 is 1, so
  // SYSTEM.INI is written.
  const char* file = kFiles[data[0] % 3];
  fuzz::FuzzStation& folder = Folder();
  folder.Write(std::string("drives/C/WINDOWS/") + file,
               std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  // Loaded anew for each input, after the file is written, so no station object carries over from
  // the run before.
  auto station = folder.Load();
  if (!station) __builtin_trap();
  platform::Profile& profile = station->profile();

  std::string sections, keys, value;
  // Without a section the call lists the section names, and below, without a key, the key names of
  // one section; NULs separate the names.
  profile.GetPrivateProfileString(std::nullopt, std::nullopt, "", sections, 4096, file);
  size_t read = 0;
  // Both loops advance the same counter, which bounds the work per input: a first section with 20
  // keys leaves it at 21, so no second section is read.
  for (size_t at = 0; at < sections.size() && read < 16; ++read) {
    const std::string section = sections.substr(at, sections.find('\0', at) - at);
    // The extra one steps over the NUL, so even an empty name moves the walk forward.
    at += section.size() + 1;
    profile.GetPrivateProfileString(section, std::nullopt, "", keys, 4096, file);
    for (size_t k = 0; k < keys.size() && read < 64; ++read) {
      const std::string key = keys.substr(k, keys.find('\0', k) - k);
      k += key.size() + 1;
      profile.GetPrivateProfileString(section, key, "", value, 256, file);
      profile.GetPrivateProfileInt(section, key, 7, file);
    }
  }
  // Written only after the walk, which therefore sees the input's own entries.
  if (!profile.WritePrivateProfileString("fuzz", "key", "written", file)) __builtin_trap();
  profile.GetPrivateProfileString("fuzz", "key", "", value, 256, file);
  if (value != "written") __builtin_trap();
  profile.WriteProfileString("windows", "run", "C:\\TOOLS\\CLOCK.EXE");
  profile.GetProfileString("windows", "run", "", value, 256);
  if (value != "C:\\TOOLS\\CLOCK.EXE") __builtin_trap();
  return 0;
}
