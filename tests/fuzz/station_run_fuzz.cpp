// A whole station.ini on any bytes (the input up to a NUL; after it, when there is more, the
// registry.reg), with the drives (and otherwise the registry) of the Windows 95 sample:
// the station loads or names the file and the line, and a loaded station goes through a
// whole view-only run of the agent (every detector, the processor, CMOS, devices, network,
// libraries, ASPI and Compaq answers, the software walk and the system files) without a
// crash. Stations that would stop the fuzzer itself (a kill fault) or wait on the host's own
// clock or processor are only loaded.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "agent/cfg_coord.h"
#include "agent/command_options.h"
#include "agent/relaunch.h"
#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "platform/crt.h"
#include "platform/station/ini.h"
#include "platform/ui.h"
#include "fuzz_station.h"

namespace {

fuzz::FuzzStation& Folder() {
  static fuzz::FuzzStation folder("station_run_fuzz");
  static bool made = [] {
    folder.CopySample("win95");
    // The programs of the other samples, whose station.ini files are in the corpus.
    folder.Write("drives/F/PUBLIC/AGENT/WIN32/NT/KESTA32.EXE", "MZ");
    folder.Write("drives/C/KVX/KESTA32.EXE", "MZ");
    folder.Write("drives/C/AGENT/KESTA32.EXE", "MZ");
    return true;
  }();
  (void)made;
  return folder;
}

const std::string& Sample() {
  static const std::string registry = [] {
    std::ifstream in(std::string(KVX_SOURCE_DIR) + "/stations/win95/registry.reg",
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return registry;
}

bool Runnable(const std::string& text) {
  platform::IniFile ini;
  std::string error;
  if (!platform::ParseIni(text, "station.ini", ini, error)) return false;
  if (ini.Get("faults", "kill_at") || !ini.Get("clock", "now")) return false;
  const std::string source = platform::crt::ToUpper(ini.Get("cpu", "source").value_or(""));
  return source != "NATIVE";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text(fuzz::Piece(input, 0));
  const std::string_view registry = fuzz::Piece(input, 1);
  fuzz::FuzzStation& folder = Folder();
  folder.Write("station.ini", text);
  folder.Write("registry.reg", registry.empty() ? std::string_view(Sample()) : registry);
  folder.Remove("drives/C/kesta.id");
  folder.Remove("drives/C/kesta.cus");
  std::string error;
  auto station = folder.Load(&error);
  if (!station) {
    if (error.find("station.ini") == std::string::npos &&
        error.find("registry.reg") == std::string::npos) {
      __builtin_trap();
    }
    return 0;
  }
  if (!Runnable(text)) return 0;
  platform::RecordingUi ui;
  station->SetUi(&ui);
  kvx::DebugLog::Start(*station, "KESTA32");
  kvx::EstablishWindowsNT(*station);
  kvx::StartProcess(*station, ui,
                    {station->system().GetModuleFileName(), "/H", "/S", "/Y", "/V"});
  kvx::DebugLog::Reset();
  kvx::ResetHardwareState();
  kvx::SetSilentFlag(0);
  kvx::Relaunched() = 0;
  return 0;
}
