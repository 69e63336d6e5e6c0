/*
 * Checks whether a station offers what the agent needs and returns a finding for each lack, with
 * the place of the setting and the effect on the agent. The checks run from the program path
 * through the ASPI library, the boot drive and the user name to the inbox folder, and an empty
 * result means that none of these lacks was found. Most lacks are collected, so one call can
 * report several.
 */
#include "agent/station_needs.h"

#include "agent/output.h"
#include "agent/relaunch.h"
#include "agent/station_identity.h"
#include "platform/crt.h"

namespace kvx {

std::vector<platform::StationFinding> CheckAgentNeeds(platform::Station& station) {
  std::vector<platform::StationFinding> lacks;
  const std::string program = station.system().GetModuleFileName();
  const std::string programWhere = platform::StationIniWhere(station, "station", "program");
  // Returns at once, because the directory and name used below come from this path. A path whose
  // file is missing is only noted, since it can still be split.
  if (program.empty()) {
    return {{programWhere, "no [station] program: the agent does not know its own path and "
                           "stops (\"Unknown error\")"}};
  }
  if (!platform::FileExists(station.files(), program)) {
    lacks.push_back({programWhere, "the program file " + program +
                                       " is not on the station: the agent stops (\"Unknown "
                                       "error\")"});
  }
  // "C:\KESTA\KESTA32.EXE" splits into "C:\KESTA" and "KESTA32.EXE". Without a backslash the
  // directory is empty and the whole path is the name.
  const size_t slash = program.find_last_of('\\');
  const std::string directory = slash == std::string::npos ? "" : program.substr(0, slash);
  const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
  // The remaining checks apply to this program name only, in any case; another program returns
  // with what was found so far.
  if (platform::crt::CompareNoCase(name, "KESTA32.EXE") != 0) return lacks;

  if (!station.libraries().LoadLibrary("WNASPI32.DLL")) {
    lacks.push_back({platform::StationIniWhere(station, "libraries", "WNASPI32"),
                     "no ASPI library (WNASPI32): the agent does not start"});
  }
  uint8_t bootDrive = 0;
  const std::optional<platform::OsVersionInfo> version = station.system().GetVersionEx();
  // At most one boot drive finding comes from this chain. The version is tested first because
  // GetBootDrive fails without it too, and the registry message below needs it to name the right
  // value.
  if (!version) {
    lacks.push_back({"station.ini", "no [version] section: the version call fails, so the agent "
                                    "finds no boot drive and stops (\"Error reading kesta.id\")"});
  } else if (!GetBootDrive(station, bootDrive)) {
    // Selects the same key and value that GetBootDrive reads for this platform.
    const bool nt = version->platformId == platform::VER_PLATFORM_WIN32_NT;
    lacks.push_back({"registry.reg",
                     std::string("no boot drive: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\") +
                         (nt ? "Windows NT\\CurrentVersion has no SystemRoot"
                             : "Windows\\CurrentVersion\\Setup has no BootDir") +
                         " value that starts with a drive letter: the agent stops (\"Error "
                         "reading kesta.id\")"});
  } else if (station.files().GetDriveType(std::string(1, static_cast<char>('A' + bootDrive)) +
                                          ":\\") == platform::DRIVE_NO_ROOT_DIR) {
    lacks.push_back({"registry.reg", std::string("the boot drive ") +
                                         static_cast<char>('A' + bootDrive) +
                                         ": is not a drive of the station: kesta.id cannot be "
                                         "written (\"Error writing the kesta file\")"});
  }
  std::string user;
  // Only the return value counts here; the name itself is not used.
  if (!xGetUserName(station, user, "")) {
    lacks.push_back({platform::StationIniWhere(station, "user", "logon"),
                     "no user name ([user] gives no logon, network or account): the agent "
                     "arranges its relaunch and writes nothing, unless /U= names the user"});
  }
  const std::string inbox = InboxDirectory(directory);
  // This lack does not stop the agent: the finding tells where the data files go instead, and an
  // empty directory is worded as the program's folder.
  if (!platform::DirectoryExists(station.files(), inbox)) {
    lacks.push_back({programWhere, "no folder " + inbox + ": the data files go to " +
                                       (directory.empty() ? std::string("the program's folder")
                                                          : directory) +
                                       " itself"});
  }
  return lacks;
}

}  // namespace kvx
