/*
 * Reads a PC's BIOS and hardware identity from the ROM at segment F000h, BIOS interrupts, the CMOS
 * ports and the Compaq queries. The BIOS part copies the whole segment once and takes both maker
 * and version from that copy. The system part fetches the configuration table first and keeps it
 * for the bus type, while the PC type code fetches the table again for itself. Small signature
 * checks at fixed offsets come before any search through the ROM. Failed reads end in default
 * texts, and both Detect methods return 1 whatever they found.
 */
#include "win16/bios_system.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "detect/cpu_routines.h"
#include "detect/text.h"
#include "framework/debug_log.h"
#include "platform/crt.h"
#include "platform/station.h"
#include "win16/ksdll16.h"
#include "win16/real_mode.h"

namespace kvx::win16 {
namespace {

// The order matters, since the first name found wins. Names are matched with their case, and the
// blank after a short name keeps it from matching the start of a longer word: "DEC " is not found
// in "DECEMBER". The blank stays in the name that is returned.
constexpr const char* kMakers[] = {
    "ALR ",         "AST ",      "AT&T",       "Acer",      "Austin",          "CompuAdd",
    "Compudyne",    "DEC ",      "Dell ",      "DTK ",      "Everex",          "Gateway",
    "Hewlett Packard", "Hewlett-Packard", "Leading Edge", "Micronics", "Mitsubishi", "NCR ",
    "NEC ",         "Nokia",     "Northgate",  "Packard Bell", "Panasonic",    "Sharp",
    "Tandy",        "Unisys",    "Wang",       "Wyse",      "Xerox",           "Zenith",
    "Zeos"};

// Offsets of segment F000h, start inclusive, end exclusive.
struct RomRange {
  uint16_t start, end;
};
constexpr RomRange kMakerRanges[] = {
    {0x0000, 0x00FF}, {0x1000, 0x10FF}, {0x12A0, 0x12BF}, {0x6000, 0x60FF}, {0x8000, 0x80FF},
    {0x8D00, 0x8DFF}, {0xA140, 0xA14F}, {0xA440, 0xA45F}, {0xAF70, 0xAFAF}, {0xB3F0, 0xB4EF},
    {0xC000, 0xC0FF}, {0xD000, 0xD0FF}, {0xE000, 0xE0FF}, {0xE300, 0xE37F}};

// In the C locale's lower case: ASCII letters only.
std::string Lower(std::string_view text) {
  std::string out(text);
  char* c = out.data();
  for (size_t i = 0, n = out.size(); i < n; ++i)
    if (c[i] >= 'A' && c[i] <= 'Z') c[i] = static_cast<char>(c[i] - 'A' + 'a');
  return out;
}

// The whole segment F000h through one selector; false when it cannot be read.
bool ReadRom(platform::Station& station, std::span<uint8_t, kRomSize> rom) {
  return ReadRealMemory(station, FarPointer{0, kRomSegment}, rom.data(), rom.size());
}

}  // namespace

std::string FindRomManufacturer(std::span<const uint8_t, kRomSize> rom) {
  // A name is looked for at every offset below FFFFh minus its length.
  const std::string lower = Lower(std::string_view(reinterpret_cast<const char*>(rom.data()), kRomSize - 2));
  for (const char* name : BiosManufacturerNames()) {
    LogMessage("searching BIOS for '%s'", name);
    // The first name in table order wins, not the one lowest in memory. The text has an explicit
    // length, so zero bytes in the ROM do not stop the search.
    if (lower.find(Lower(name)) != std::string::npos) return name;
  }
  return "UNKNOWN";
}

std::string FindMakerName(std::span<const uint8_t, kRomSize> rom) {
  const std::string_view bytes(reinterpret_cast<const char*>(rom.data()), rom.size());
  for (const char* name : kMakers) {
    LogMessage("looking for %s", name);
    const size_t length = std::strlen(name);
    for (const RomRange& r : kMakerRanges) {
      // A match starts inside the range; it may end after it.
      const size_t end = std::min<size_t>(r.end - 1 + length, bytes.size());
      if (bytes.substr(r.start, end - r.start).find(name) != std::string_view::npos) return name;
    }
  }
  return "";
}

// Family 1 has no case of its own and gives 99 like any unknown one. As 99 is not below 2,
// PcTypeCode treats such a processor as an 80286 or later.
int ProcessorClass(uint16_t familyCode) {
  switch (familyCode) {
    case 0: return 0;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    default: return 99;
  }
}

const char* PcTypeText(int code) {
  switch (code) {
    case 0: return "PC";
    case 1: return "8088 XT";
    case 2: return "PC Convertible";
    case 3: return "PC Jr";
    case 4: return "pre-80286";
    case 16: return "AT or ISA";
    case 32: return "EISA";
    case 64: return "Microchannel";
    default: return "UNKNOWN";
  }
}

// ---- BIOS ---------------------------------------------------------------------------

BiosPart::BiosPart(platform::Station& station) : kvx::BiosPart(station), station_(station) {}

// The maker comes from the Compaq query first and from the ROM search only after that. The ROM is
// read in either case, because the version text needs it.
int BiosPart::Detect() {
  biosManufacturer.clear();
  biosDate.clear();
  biosVersion.clear();

  // The 16 bytes at F000:FFF5 end past the first megabyte: the 11 inside it are read.
  uint8_t date[16] = {};
  ReadRealMemory(station_, FarPointer{0xFFF5, kRomSegment}, date, 11);
  // A date counts only if the same separator stands at positions 2 and 5, as in 03/16/98. The
  // buffer starts out zeroed, so if the read fills in nothing the test fails and the zero date is
  // used.
  if ((date[2] == '/' && date[5] == '/') || (date[2] == '-' && date[5] == '-'))
    biosDate = std::string(reinterpret_cast<const char*>(date), strnlen(reinterpret_cast<const char*>(date), 8));
  else
    biosDate = "00/00/00";

  std::vector<uint8_t> buffer(kRomSize, 0);
  const std::span<uint8_t, kRomSize> rom(buffer.data(), kRomSize);
  const bool read = ReadRom(station_, rom);
  if (CPQ16ISCOMPAQ(station_))
    biosManufacturer = "Compaq";
  else
    biosManufacturer = read ? FindRomManufacturer(rom) : "UNKNOWN";
  biosVersion = read ? FindBiosVersion(std::string_view(reinterpret_cast<const char*>(rom.data()), kRomSize))
                     : "UNKNOWN";
  return 1;
}

// ---- System -------------------------------------------------------------------------

SystemPart::SystemPart(platform::Station& station) : kvx::SystemPart(station) {}

int SystemPart::IsCompaq() { return CPQ16ISCOMPAQ(station_); }

// The log argument is a format string that must take two numbers, segment and then offset. A set
// carry flag or a nonzero AH means the BIOS has no table; a table that cannot be read gives none
// as well.
std::optional<SystemPart::ConfigTable> SystemPart::GetConfigTable(const char* log) {
  RegisterBlock r;
  r.ah(0xC0);
  RealModeInterrupt(station_, 0x15, r);
  if (r.carry() || r.ah() != 0) {
    LogMessage("System: Int15h, fn C0h not supported");
    return std::nullopt;
  }
  LogMessage(log, r.es(), r.bx());
  ConfigTable table{};
  if (!ReadRealMemory(station_, FarPointer{r.bx(), r.es()}, table.data(), table.size())) return std::nullopt;
  return table;
}

// The text must fit the 32-byte buffer; the longest ones passed here have 7 letters. Memory that
// cannot be read counts as no match.
bool SystemPart::RomHolds(uint16_t offset, const char* text, bool ignoreCase) {
  const size_t n = std::strlen(text);
  char bytes[32] = {};
  if (!ReadRealMemory(station_, FarPointer{offset, kRomSegment}, bytes, n)) return false;
  const std::string_view found(bytes, n);
  return ignoreCase ? platform::crt::EqualNoCase(std::string(found), text) : found == text;
}

// The tests run from the most certain to the least. The Microchannel bit outranks the model byte,
// the model bytes of early machines outrank the processor class, and the EISA signature is looked
// at last. Model FCh with class 4 and no signature gives 16, "AT or ISA". Without a table the
// result is 0, "PC".
int SystemPart::PcTypeCode(int processorClass) {
  const std::optional<ConfigTable> table = GetConfigTable("getPCtype: found sys config table at %04X:%04X");
  if (!table) return 0;
  const uint8_t model = (*table)[2];
  if ((*table)[5] & 0x02) return 64;
  if (model == 0xFF) return 0;
  if (model == 0xFE || model == 0xFB) return 1;
  if (model == 0xF9) return 2;
  if (model == 0xFD) return 3;
  if (processorClass < 2) return 4;
  return RomHolds(0xFFD9, "EISA", false) ? 32 : 16;
}

// Needs configTable to be filled already. Without a table the EISA signature is not tried and the
// base type is ISA.
void SystemPart::BusType() {
  LogMessage("detecting bus type");
  if (configTable && ((*configTable)[5] & 0x02))
    busType = "Microchannel";
  else if (configTable && RomHolds(0xFFD9, "EISA", true))
    busType = "EISA";
  else
    busType = "ISA";
  RegisterBlock p;
  p.ax(0xB101);
  RealModeInterrupt(station_, 0x1A, p);
  // A clear carry flag alone does not prove a PCI BIOS, so the letters P and C it returns in DL
  // and DH are checked too. PCI is added to the base bus and does not replace it, as in "EISA /
  // PCI".
  if (!p.carry() && p.dl() == 'P' && p.dh() == 'C') busType = Cut(busType + " / PCI", 63);
  LogMessage("done detecting bus type");
}

// Goes from exact places to a broad search, and the first hit decides. The 64 KB image is read
// only when the fixed signatures and the Compaq query have all failed; a failed read and a search
// without a hit both end in the generic text.
void SystemPart::Manufacturer() {
  LogMessage("checking manufacturer");
  std::string maker;
  if (RomHolds(0xE076, "DELL", true)) {
    maker = "Dell";
  } else if (RomHolds(0x00F8, "HP", true) || RomHolds(0x31CA, "HP", true)) {
    maker = "Hewlett-Packard";
  } else if (RomHolds(0xE010, "TOSHIBA", true)) {
    maker = "Toshiba";
  } else if (CPQ16ISCOMPAQ(station_)) {
    maker = "Compaq";
  } else if (RomHolds(0xE081, "Gateway", true)) {
    maker = "Gateway";
  } else {
    std::vector<uint8_t> buffer(kRomSize, 0);
    const std::span<uint8_t, kRomSize> rom(buffer.data(), kRomSize);
    if (ReadRom(station_, rom)) maker = FindMakerName(rom);
    if (maker.empty()) maker = "IBM PC or compatible";
  }
  systemManufacturer = maker;
  LogMessage("done detecting manufacturer");
}

// The table has to be fetched before BusType runs. On a machine that is not a Compaq, the asset
// tag, serial number, board revision and product name are left as they were.
int SystemPart::Detect() {
  configTable = GetConfigTable("found sys config table at %04X:%04X");

  std::string text;
  if (CPQ16ISCOMPAQ(station_)) {
    CPQ16GETASSETTAG(station_, text);
    assetTag = Cut(text, 63);
  }
  if (CPQ16ISCOMPAQ(station_)) {
    CPQ16GETSERIALNUM(station_, text);
    serialNumber = Cut(text, 63);
  }
  if (CPQ16ISCOMPAQ(station_)) {
    CPQ16GETBOARDREV(station_, text);
    boardRevision = Cut(text, 7);
  }
  if (CPQ16ISCOMPAQ(station_)) {
    CPQ16GETMACHINENAME(station_, text);
    productName = Cut(text, 63);
  }

  LogMessage("detecing PC type");
  platform::Processor& cpu = station_.processor();
  const int processorClass = ProcessorClass(WINCPUID(cpu));
  WINCPUFEATURES(cpu);
  pcType = PcTypeText(PcTypeCode(processorClass));
  LogMessage("done detecting PC type");

  BusType();

  LogMessage("checking CMOS status");
  // The register number must go to port 70h before port 71h is read, since the second port returns
  // whichever register was selected last. Only the low four bits decide: 04h gives BAD, 80h gives
  // OK.
  station_.ports().Out(0x70, 0x0E);
  cmosStatus = (station_.ports().In(0x71) & 0x0F) ? "BAD" : "OK";
  LogMessage("done checking CMOS status");

  Manufacturer();
  return 1;
}

}  // namespace kvx::win16
