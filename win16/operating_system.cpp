/*
 * Finds out which DOS lies beneath Windows by asking interrupt 21h, then reads the country and
 * swap file settings from the INI files; a second part splits the DOS environment block into its
 * strings. Detect tries the DR-DOS family first and uses the general version calls only when that
 * family does not answer. The version found decides whether the boot drive is asked for, and the
 * Windows directory must be stored before SwapFile builds its path from it.
 */
#include "win16/operating_system.h"

#include <cstdlib>

#include "detect/text.h"
#include "platform/station.h"
#include "win16/ini_file.h"
#include "win16/real_mode.h"

namespace kvx::win16 {

namespace {

// The largest environment block DOS keeps.
constexpr size_t kEnvironmentMax = 0x8000;

}  // namespace

// On a miss the three outputs stay untouched, so a caller must preset them or test the result.
// Code 1072h, for example, gives Novell DOS 7.0.
bool DrDosName(uint16_t code, std::string& name, uint8_t& major, uint8_t& minor) {
  static const struct {
    uint16_t code;
    const char* name;
    uint8_t major, minor;
  } kFamily[] = {
      {0x1063, "DR-DOS", 3, 41},
      {0x1065, "DR-DOS", 5, 0},
      {0x1067, "DR-DOS", 6, 0},
      {0x1070, "DR PalmDOS", 1, 0},
      {0x1071, "DR-DOS 6.0 March 1993 Update", 6, 0},
      {0x1072, "Novell DOS", 7, 0},
      {0x1466, "DR Multiuser DOS", 5, 1},
      {0x1467, "Concurrent DOS", 5, 1},
  };
  for (const auto& f : kFamily) {
    if (f.code != code) continue;
    name = f.name;
    major = f.major;
    minor = f.minor;
    return true;
  }
  return false;
}

const char* DosVendor(uint8_t oem) {
  switch (oem) {
    case 0: return "IBM";
    case 1: return "Compaq";
    case 2: return "Microsoft Packaged Product";
    case 4: return "AT&T";
    case 5: return "Zenith";
    case 6:
    case 77: return "Hewlett-Packard";
    case 13: return "Packard-Bell";
    case 22: return "DEC";
    case 35: return "Olivetti";
    case 41: return "Toshiba";
    case 51: return "Novell";
    case 52:
    case 53: return "Microsoft Multimedia Systems";
    case 102: return "PhysTechSoft";
    case 153: return "General Software";
    case 238: return "DR-DOS";
    case 239: return "Novell DOS";
    case 255: return "Microsoft";
    default: return "UNKNOWN";
  }
}

OperatingSystemPart::OperatingSystemPart(platform::Station& station)
    : kvx::OperatingSystemPart(station), station_(station) {}

// The DR-DOS family answers AX = 4452h, or 4451h, with the carry clear.
bool OperatingSystemPart::DrDosFamily() {
  for (uint16_t function : {uint16_t{0x4452}, uint16_t{0x4451}}) {
    RegisterBlock r;
    r.ax(function);
    // The carry goes in set, so a DOS that ignores the function and leaves the flags alone counts
    // as no answer.
    r.carry(true);
    if (!RealModeInterrupt(station_, 0x21, r) || r.carry()) continue;
    isDrDos = 1;
    drDosVersionCode = r.ax();
    std::string name;
    uint8_t major = 0, minor = 0;
    // A code outside the table still makes this method return true: DosVersion is then skipped,
    // and the name and version fields keep their former values.
    if (DrDosName(drDosVersionCode, name, major, minor)) {
      osName = name;
      majorVersion = major;
      minorVersion = minor;
    }
    return true;
  }
  return false;
}

void OperatingSystemPart::DosVersion() {
  osName = "DOS";
  RegisterBlock t;
  t.ax(0x3306);
  RealModeInterrupt(station_, 0x21, t);
  RegisterBlock v;
  v.ah(0x30);
  // AL = FFh means that function 3306h is not supported, so the version comes from function 30h.
  // In the other case 30h is still called, because its BH holds the OEM number for DosVendor.
  if (t.al() == 0xFF) {
    RealModeInterrupt(station_, 0x21, v);
    majorVersion = v.al();
    minorVersion = v.ah();
    dosLocation = 1;
  } else {
    majorVersion = t.bl();
    minorVersion = t.bh();
    // Bit 4 of DH tells that DOS runs in the high memory area.
    dosLocation = (t.dh() & 0x10) ? 2 : 1;
    RealModeInterrupt(station_, 0x21, v);
  }
  vendor = DosVendor(v.bh());
}

void OperatingSystemPart::SwapFile() {
  const std::string systemIni = windowsDirectory + "\\SYSTEM.INI";
  std::string location;
  const char* sizeKey = nullptr;
  // A PagingFile entry wins over a permanent swap file, and each kind has its own size key. With
  // neither entry the type stays 0 as Detect set it.
  ReadIniValue(station_, "386Enh", "PagingFile", "", location, 260, systemIni);
  if (!location.empty()) {
    swapFileType = 2;
    sizeKey = "MaxPagingFileSize";
  } else {
    ReadIniValue(station_, "386Enh", "PermSwapDOSDrive", "", location, 260, systemIni);
    if (location.empty()) return;
    swapFileType = 1;
    sizeKey = "PermSwapSizeK";
  }
  swapFileLocation = location;
  std::string size;
  ReadIniValue(station_, "386Enh", sizeKey, "", size, 16, systemIni);
  if (!size.empty()) swapFileSizeKb = static_cast<int32_t>(std::strtol(size.c_str(), nullptr, 10));
}

int OperatingSystemPart::Detect() {
  if (!DrDosFamily()) DosVersion();
  if (majorVersion >= 4) {
    RegisterBlock r;
    r.ax(0x3305);
    // DL counts drives from 1 for A, so 3 gives C:.
    if (RealModeInterrupt(station_, 0x21, r) && r.dl() != 0)
      bootDrive = std::string(1, static_cast<char>('A' + r.dl() - 1)) + ":";
  }
  countryCode = static_cast<uint16_t>(
      station_.profile().GetPrivateProfileInt("intl", "iCountry", 1, "WIN.INI"));
  windowsDirectory = Cut(station_.system().GetWindowsDirectory(), 259);
  swapFileType = 0;
  if (!windowsDirectory.empty()) SwapFile();
  return 1;
}

EnvironmentPart::EnvironmentPart(platform::Station& station)
    : kvx::EnvironmentPart(station), station_(station) {}

int EnvironmentPart::Detect() {
  if (failed) return 1;
  platform::Win16* w = Win16Of(station_);
  const FarPointer block = w ? w->GetDOSEnvironment() : FarPointer{};
  if (block.IsNull()) {
    failed = 1;
    return 1;
  }
  // The strings up to the empty one; the block's end (its selector's limit) ends them too.
  std::vector<std::string> found;
  uint32_t at = block.offset;
  while (at < block.offset + kEnvironmentMax) {
    std::string text = ReadFarText(station_, FarPointer{static_cast<uint16_t>(at), block.segment},
                                   kEnvironmentMax);
    if (text.empty()) break;
    // Steps over the text and its zero: after a string of 8 characters at offset 0 the next one
    // starts at 9.
    at += static_cast<uint32_t>(text.size()) + 1;
    found.push_back(std::move(text));
    // Past FFFFh the cast to 16 bits would wrap to the start of the segment and read the first
    // strings again.
    if (at > 0xFFFF) break;
  }
  Collect(found);
  return 1;
}

}  // namespace kvx::win16
