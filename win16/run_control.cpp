/*
 * Supplies the 16-bit agent's own answers to the shared run control: whether it may start, which
 * names and user it runs under, where system files are sought and which hardware parts exist.
 * MakeBuild puts these functions into one AgentBuild and Agent16 hands that out, so they are
 * reached through its hooks rather than called in sequence here. No run state is kept here between
 * calls; the names go into the coordinator or the caller's strings.
 */
#include "win16/run_control.h"

#include "agent/cfg_coord.h"
#include "agent/relaunch.h"
#include "detect/input_devices.h"
#include "detect/text.h"
#include "framework/debug_log.h"
#include "platform/crt.h"
#include "platform/station.h"
#include "platform/win16_libraries.h"
#include "win16/bios_system.h"
#include "win16/boot.h"
#include "win16/cpu.h"
#include "win16/drives.h"
#include "win16/input_devices.h"
#include "win16/ksdll16.h"
#include "win16/lanman.h"
#include "win16/memory.h"
#include "win16/net.h"
#include "win16/netware.h"
#include "win16/operating_system.h"
#include "win16/ports.h"
#include "win16/real_mode.h"
#include "win16/scsi.h"
#include "win16/video.h"

namespace kvx::win16 {

namespace {

constexpr size_t kNameField = 63;  // the run's 64-byte name fields

struct TrueVersion {
  uint8_t major, minor;
};

TrueVersion AskTrueVersion(platform::Station& station) {
  RegisterBlock r;  // a DOS below 5 does not answer and leaves BL and BH at 0
  r.ax(0x3306);
  RealModeInterrupt(station, 0x21, r);
  return {r.bl(), r.bh()};
}

// Windows NT's DOS box reports version 5.50, where a real DOS 5 has a minor number below 50.
bool IsWindowsNT(TrueVersion v) { return v.major == 5 && v.minor >= 50; }

bool StartsWith(const std::string& text, const char* word) {
  const std::string prefix(word);
  return text.size() >= prefix.size() && platform::crt::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

AgentBuild MakeBuild() {
  AgentBuild b;
  b.logName = "Kesta16";
  b.windowClass = "Norvalle_Kesta16";
  b.programMarker = "KESTA16";
  b.usageLine = "Usage: KESTA16 [options]\n\n";
  b.automation = false;
  b.serverLetter = false;
  b.fileServerUser = false;
  b.partFactory = MakePart;
  b.nicLookup = NetWareAdapterAddress;
  b.refuseStart = CheckOperatingSystem;
  b.readNames = ReadNames;
  b.checkUserName = CheckUserName;
  b.userName = ChooseUserName;
  b.writeCompaqAssetTag = CPQ16WRITEASSETTAG;
  b.getBootDrive = GetBootDrive;
  b.initIdentity = InitIdentity;
  b.bootStatus = BootStatus;
  b.readDatabase = ReadDatabase;
  b.writeDatabase = WriteDatabase;
  b.locateSystemFile = LocateSystemFile;
  return b;
}

}  // namespace

std::string CheckOperatingSystem(platform::Station& station) {
  static const char kNT[] = "Execution of KESTA not supported under Windows NT.";
  // Asked before the Windows check, since the branch for AL = 0 returns without testing for NT.
  if (IsWindowsNT(AskTrueVersion(station))) return kNT;
  RegisterBlock w;
  w.ax(0x1600);
  RealModeInterrupt(station, 0x2F, w);
  // AL = 0 means that no enhanced-mode Windows runs, so only the DOS version counts. Function 30h
  // is used because 3306h is not answered below DOS 5.
  if (w.al() == 0x00) {
    RegisterBlock v;
    v.ah(0x30);
    RealModeInterrupt(station, 0x21, v);
    return v.al() >= 4 ? "" : "Need DOS 4.0 or greater to run KESTA.";
  }
  // These two values stand for Windows/386 2.x.
  if (w.al() == 0xFF || w.al() == 0x01) return "Execution of KESTA not supported under this verion of Windows.";
  const TrueVersion again = AskTrueVersion(station);
  if (IsWindowsNT(again)) return kNT;
  // OS/2 gives its DOS sessions a major version of 10 or more, such as 20 for OS/2 2.x.
  if (again.major >= 10) return "Execution of KESTA not supported under OS/2.";
  return "";
}

void ReadNames(CfgCoord& coord) {
  platform::Station& station = coord.station;
  if (std::optional<std::string> name = LanManText(station, 0, 10, kNameField)) {
    coord.computerName = *name;
    LogMessage("LMGetComputerName returned: '%s'", coord.computerName);
  } else {
    coord.computerName.clear();
    LogMessage("LMGetComputerName failed");
  }
  if (std::optional<std::string> domain = LanManText(station, 10, 14, kNameField)) {
    coord.domainName = *domain;
    LogMessage("LMGetDomainName returned: '%s'", coord.domainName);
  } else {
    coord.domainName.clear();
    LogMessage("LMGetDomainName failed");
  }
}

int CheckUserName(CfgCoord& coord) {
  // View-only excuses a run from the network test alone; the user-name test below still applies.
  if (!IsNetworked(coord.station, coord.identity.lastDriveCount) &&
      coord.options.showMode != kShowViewOnly)
    return kStartNoNetwork;
  std::string user;
  // The name is only tested here, not stored. Relaunched matters only when ChooseUserName finds
  // nothing, so a first launch without a name passes.
  if ((!ChooseUserName(coord.station, user, coord.userNamePriority) || user.empty()) && Relaunched())
    return kStartNoUserName;
  return 0;
}

int ChooseUserName(platform::Station& station, std::string& name, const std::string& word) {
  name.clear();
  // The word only gives one source the first try; a name still empty afterwards sends control to
  // the fixed order below.
  if (StartsWith(word, "LANMAN") && LanManWorkstationTest(station)) {
    name = LanManUserName(station);
  } else if (StartsWith(word, "NOVELL") && NovIsNetwork(station)) {
    novgetUserName(station, name);
  }
  if (!name.empty()) return 1;
  int result = 0;
  // NetWare goes before LAN Manager here. With LANMAN preferred but nameless, NetWare is asked
  // next and LAN Manager once more. The NetWare result is passed on without a look at the name, so
  // a caller has to test for an empty one as CheckUserName does.
  if (NovIsNetwork(station)) result = novgetUserName(station, name);
  if (result != 1 && LanManWorkstationTest(station)) {
    name = LanManUserName(station);
    if (!name.empty()) result = 1;
  }
  return result;
}

void LocateSystemFile(platform::Station& station, const SystemFileItem& entry, std::string& path) {
  auto inDirectory = [&](const std::string& directory) {
    if (directory.empty()) return entry.name;
    return directory.back() == '\\' ? directory + entry.name : directory + "\\" + entry.name;
  };
  // A case returns when it finds a place; otherwise control leaves the switch and the entry's own
  // directory is used.
  switch (entry.location) {
    case SystemFileItem::kBootRoot: {
      RegisterBlock r;
      r.ax(0x3305);
      // Without a boot drive there is no root to look in.
      if (RealModeInterrupt(station, 0x21, r) && r.dl() != 0 && r.dl() <= 26) {
        path = std::string(1, static_cast<char>('A' + r.dl() - 1)) + ":\\" + entry.name;
        return;
      }
      break;
    }
    case SystemFileItem::kSearchPath:
      if (SearchEnvironmentPath(station, entry.name, path)) return;
      break;
    case SystemFileItem::kWindowsDirectory: {
      std::string systemIni;
      if (SearchEnvironmentPath(station, "SYSTEM.INI", systemIni)) {
        path = systemIni.substr(0, systemIni.size() - std::string("SYSTEM.INI").size()) + entry.name;
        return;
      }
      if (platform::FileExists(station.files(), "C:\\WINDOWS\\SYSTEM.INI")) {
        path = "C:\\WINDOWS\\" + entry.name;
        return;
      }
      break;
    }
    default:
      break;
  }
  path = inDirectory(entry.directory);
}

std::unique_ptr<Part> MakePart(int partId, platform::Station& station) {
  switch (partId) {
    case 1:
      return std::make_unique<CpuPart>(station);
    case 3:
      return std::make_unique<CNet>(station);
    case 4:
      return std::make_unique<SystemPart>(station);
    case 5:
      return std::make_unique<BiosPart>(station);
    case 6:
      return std::make_unique<OperatingSystemPart>(station);
    case 7:
      return std::make_unique<VideoPart>(station);
    case 10:
      return std::make_unique<MemoryPart>(station);
    case 13:
      return std::make_unique<KeyboardPart>(station);
    case 15:
      return std::make_unique<EnvironmentPart>(station);
    case 17:
      return std::make_unique<GamePortPart>(station);
    case 18:
      return std::make_unique<MousePart>(station);
    case 19:
      return std::make_unique<ParallelPortPart>(station);
    case 20:
      return std::make_unique<SerialPortPart>(station);
    case 21:
      return std::make_unique<DrivesPart>(station);
    case 23:
      return std::make_unique<ScsiPart>(station);
    // These ids get a placeholder instead of null, so the caller receives a part object for them.
    case 2:
    case 22:
      return std::make_unique<PlaceholderPart>(static_cast<uint16_t>(partId));
    default:
      return nullptr;
  }
}

const AgentBuild& Agent16() {
  // Built on the first call; later calls return the same object, so the reference stays valid.
  static const AgentBuild build = MakeBuild();
  return build;
}

}  // namespace kvx::win16
