// The services the station loader builds itself (the other makers are in sim_services.h),
// for the loader and for tests that want one service on its own.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/station/ini.h"
#include "platform/station/regedit4.h"
#include "platform/system.h"

namespace platform {

class Station;

// The registry of `model`, saved to `file` of the station folder `directory` after every
// change (written aside, then renamed); an empty `file` keeps it in memory only.
std::unique_ptr<Registry> MakeSimRegistry(RegistryModel model, const std::string& directory = "",
                                          std::string file = "");

// Drives and files of the station in `directory` ([drives], [faults], [station] platform and
// current). Null with `error` on a malformed entry.
std::unique_ptr<Files> MakeSimFiles(const IniFile& ini, const std::string& directory,
                                    std::string& error);

// Profile files over `files`; a bare file name is in `windowsDirectory`.
std::unique_ptr<Profile> MakeSimProfile(Files& files, std::string windowsDirectory);

// [clock]: now and utc_offset, ticks (the tick count at start).
std::unique_ptr<Clock> MakeSimClock(const IniFile& ini, std::string& error);

// [station], [version], [user], [system], [memory], [environment]. `hostDebug` is the host's
// KESTADBG, added to (or replacing the one of) the station environment.
std::unique_ptr<System> MakeSimSystem(const IniFile& ini, const char* hostDebug,
                                      std::string& error);

// One line of attributes.lst: the attribute bits and the path below the station folder.
struct AttributeLine {
  std::string path;
  uint32_t attributes = 0;
};
// Parses attributes.lst; false with `error` ("attributes.lst:3: ...") on a malformed line.
bool ParseAttributeList(std::string_view text, std::vector<AttributeLine>& lines,
                        std::string& error);

// Loads the station in `directory` with `ini` in place of its station.ini; `taken` then
// points at the station's copy of it, which tells what the readers took.
std::unique_ptr<Station> LoadParsedStation(const std::string& directory, const IniFile& ini,
                                           std::string& error, const IniFile** taken);

// A station-local time "YYYY-MM-DD HH:MM:SS" (1970 to 2099, a real date) as seconds since
// 1970 counted in local time.
bool ParseStationTime(std::string_view text, int64_t& localSeconds);

// Maps a Windows path to a host path on the station in `directory` without loading it.
std::string MapStationPath(const std::string& directory, std::string_view windowsPath);

// Numbers as station.ini writes them: decimal, or hex with 0x.
bool ParseIniNumber(std::string_view text, int64_t& value);

}  // namespace platform
