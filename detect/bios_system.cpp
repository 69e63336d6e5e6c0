// BIOS and system board. Windows NT: the hardware description's BIOS texts and multifunction
// adapters. Windows 95: the system board devices of the device table, the CMOS diagnostic
// status byte and, on Compaq machines, the KSTHK32 queries.
#include "detect/bios_system.h"

#include <cctype>

#include "detect/compaq.h"
#include "detect/hardware_registry.h"
#include "detect/text.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {
namespace {

constexpr const char* kSystemKey = "HARDWARE\\DESCRIPTION\\System";
constexpr const char* kMultifunctionAdapter = "HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter";
// The partCode that marks an entry of the device table as a system board.
constexpr int32_t kSystemBoardCode = 5;

// Order and spelling matter: the search is case-sensitive, and the first entry of the table that
// occurs wins, wherever it stands in the text. The blank ending "AST " keeps it from matching
// inside a longer word such as ASTRA.
constexpr const char* kManufacturers[] = {
    "Phoenix", "American Megatrends", "AMI ",     "Artek",           "AST ",   "Award",
    "Compaq",  "Datatech",            "Data Tech", "DTK",            "ERSO",   "Intel",
    "Micronics", "Monolithic",        "Mylex",    "Olivetti",        "Seiko",  "Ultima",
    "Western Digital", "Zenith",      "(C)ZDS ",  "IBM"};

// A text value of at most `limit` bytes; of a multi-string, its first string.
std::optional<std::string> ReadText(platform::Registry& reg, const platform::RegKey& key,
                                    std::string_view name, uint32_t limit) {
  platform::RegData data;
  // A value longer than limit makes the query fail and is treated like a missing one.
  if (reg.QueryValue(key, name, limit, data) != platform::ERROR_SUCCESS) return std::nullopt;
  if (data.type != platform::REG_SZ && data.type != platform::REG_EXPAND_SZ &&
      data.type != platform::REG_MULTI_SZ)
    return std::nullopt;
  std::string text(data.data.begin(), data.data.end());
  // Registry text usually carries its terminating NUL in the data, and a multi-string has one
  // between its strings; cutting at the first handles both.
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// A position past the end just does not match, so the patterns can look ahead without checking the
// length.
bool At(std::string_view t, size_t i, char c) { return i < t.size() && t[i] == c; }
bool DigitAt(std::string_view t, size_t i) {
  return i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]));
}
// The pattern's word followed by a digit, or by a blank and a digit.
bool DigitAfter(std::string_view t, size_t i) { return DigitAt(t, i) || (At(t, i, ' ') && DigitAt(t, i + 1)); }
// A "." at one of the 1-based character positions first..last counted from `start`.
bool DotWithin(std::string_view t, size_t start, size_t first, size_t last) {
  // Position n is index start + n - 1: for "V1.2" matched at 0, position 3 is index 2, the point.
  for (size_t n = first; n <= last; ++n)
    if (At(t, start + n - 1, '.')) return true;
  return false;
}

// The match start of the first version pattern that matches, or npos. The patterns' words are
// looked for in an upper-case copy (digits, blanks and points are the same in it), each
// pattern's positions from left to right.
size_t FindVersionStart(std::string_view text) {
  // Only a to z are changed, byte for byte, so an index found in the copy also holds in the
  // original text.
  std::string upper(text);
  char* u = upper.data();
  for (size_t i = 0, n = upper.size(); i < n; ++i)
    if (u[i] >= 'a' && u[i] <= 'z') u[i] = static_cast<char>(u[i] - 'a' + 'A');  // the C locale's
  const std::string_view t(upper);
  // The search resumes one character further on, so an unsuitable occurrence does not hide a later
  // one: in "VGA BIOS V1.2" the first V has no digit behind it and the second is taken.
  auto first = [&](std::string_view word, auto matches) {
    for (size_t p = t.find(word); p != std::string_view::npos; p = t.find(word, p + 1))
      if (matches(p)) return p;
    return std::string_view::npos;
  };
  // In "ERSION 1.10" the digit is at offset 7 and the point at offset 8, which is position 9;
  // position 10 admits a two-digit number such as 10.2.
  size_t p = first("ERSION ", [&](size_t at) { return DigitAfter(t, at + 7) && DotWithin(t, at, 9, 10); });
  if (p == std::string_view::npos)
    p = first("ERSION", [&](size_t at) { return DigitAfter(t, at + 6) && DotWithin(t, at, 8, 9); });
  // Steps back one character to take in the letter before ERSION, unless the match stands at the
  // very beginning.
  if (p != std::string_view::npos) return p == 0 ? 0 : p - 1;
  // "V1.2" has its point at position 3, "V12.3" and "V 1.2" at position 4.
  p = first("V", [&](size_t at) { return DigitAfter(t, at + 1) && DotWithin(t, at, 3, 4); });
  if (p != std::string_view::npos) return p;
  // Accepts "REL1.0", "REL 1.0" and "REL. 1.0". The point counts only from position 5 on, so the
  // one directly behind REL does not pass for the version's own.
  return first("REL", [&](size_t at) {
    return (DigitAfter(t, at + 3) || (At(t, at + 3, '.') && At(t, at + 4, ' ') && DigitAt(t, at + 5))) &&
           DotWithin(t, at, 5, 8);
  });
}

// Calls `visit` with the open enumeration key of each system board device of the device
// table, in table order, until it returns false.
template <typename Visit>
void ForEachSystemBoard(platform::Registry& reg, Visit visit) {
  // The device table must be filled before this runs; with an empty one visit is not called.
  const HardwareState& hw = Hardware();
  for (uint32_t i = 0; i < hw.deviceCount; ++i) {
    if (hw.devices[i].partCode != kSystemBoardCode) continue;
    platform::RegKey key;
    // A board whose key cannot be opened is passed over and does not end the walk.
    if (reg.OpenKey(platform::Hive::LocalMachine, hw.devices[i].enumKey, key) !=
        platform::ERROR_SUCCESS)
      continue;
    if (!visit(key)) return;
  }
}

// Keeps the blank up to 'z'. Control characters and bytes from '{' upward mark the edges of a
// version text.
bool Kept(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 32 && u <= 122;
}

}  // namespace

std::span<const char* const> BiosManufacturerNames() { return kManufacturers; }

std::string FindBiosManufacturer(std::string_view text) {
  for (const char* name : kManufacturers)
    if (text.find(name) != std::string_view::npos) return name;
  return "UNKNOWN";
}

std::string FindBiosVersion(std::string_view text) {
  const size_t start = FindVersionStart(text);
  if (start == std::string_view::npos) return "UNKNOWN";
  // Widens the match both ways to the whole run of kept characters, taken from the original text
  // and not the upper-case copy: "ABC", a line break and "BIOS V1.2 X" give "BIOS V1.2 X".
  size_t begin = start, end = start + 1;
  while (begin > 0 && Kept(text[begin - 1])) --begin;
  while (end < text.size() && Kept(text[end])) ++end;
  return Cut(std::string(text.substr(begin, end - begin)), 127);
}

// ---- BIOS ---------------------------------------------------------------------------

BiosPart::BiosPart(platform::Station& station) : Part(5, "BIOS"), station_(station) {}

int BiosPart::Detect() {
  // Cleared first, so that a repeated detection does not leave old texts where nothing is found.
  biosManufacturer.clear();
  biosDate.clear();
  biosVersion.clear();
  if (Hardware().IsWindowsNT)
    DetectNT();
  else
    Detect95();
  return 1;
}

void BiosPart::DetectNT() {
  platform::Registry& reg = station_.registry();
  platform::RegKey key;
  const bool open =
      reg.OpenKey(platform::Hive::LocalMachine, kSystemKey, key) == platform::ERROR_SUCCESS;

  // Stands unless a date can be read. The other two fields get no such default: without
  // SystemBiosVersion they stay empty, while a version text that matches nothing makes them
  // UNKNOWN.
  biosDate = "UNKNOWN";
  if (open)
    if (auto date = ReadText(reg, key, "SystemBiosDate", 256)) biosDate = Cut(*date, 63);

  std::optional<std::string> version;
  if (open) version = ReadText(reg, key, "SystemBiosVersion", 256);
  if (version) {
    biosManufacturer = FindBiosManufacturer(*version);
    biosVersion = FindBiosVersion(*version);
  }
}

void BiosPart::Detect95() {
  platform::Registry& reg = station_.registry();
  // Each board overwrites all three fields, and the walk goes on only while all of them are empty.
  // The first board with at least one text therefore supplies the whole set, and values of
  // different boards are not mixed.
  ForEachSystemBoard(reg, [&](const platform::RegKey& key) {
    biosManufacturer = Cut(ReadText(reg, key, "BIOSName", 256).value_or(""), 127);
    biosDate = Cut(ReadText(reg, key, "BIOSDate", 256).value_or(""), 63);
    biosVersion = Cut(ReadText(reg, key, "BIOSVersion", 256).value_or(""), 127);
    return biosManufacturer.empty() && biosDate.empty() && biosVersion.empty();
  });
}

int BiosPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("BIOS Information:");
  sink.AddLine("BIOS Manufacturer....................%s", biosManufacturer);
  sink.AddLine("BIOS Date............................%s", biosDate);
  sink.AddLine("BIOS Version.........................%s", biosVersion);
  return 1;
}

int BiosPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  // The chain stops at the first value that cannot be put, so the later ones are not tried.
  return file.PutValue(5, 1, 1, biosManufacturer) && file.PutValue(5, 1, 2, biosDate) &&
                 file.PutValue(5, 1, 3, biosVersion)
             ? 1
             : 0;
}

// ---- System -------------------------------------------------------------------------

SystemPart::SystemPart(platform::Station& station) : Part(4, "System"), station_(station) {}

int SystemPart::Detect() {
  // The NT path fills only the PC type and bus type; the other path also sets the CMOS status and,
  // on a Compaq machine, the fields that come from its queries.
  if (Hardware().IsWindowsNT)
    DetectNT();
  else
    Detect95();
  return 1;
}

void SystemPart::DetectNT() {
  platform::Registry& reg = station_.registry();
  if (auto id = platform::QueryString(reg, platform::Hive::LocalMachine, kSystemKey,
                                      "Identifier", 256))
    pcType = Cut(*id, 63);

  // Emptied before the adapters key is opened, so a machine without that key reports no bus.
  busType.clear();
  platform::RegKey root;
  if (reg.OpenKey(platform::Hive::LocalMachine, kMultifunctionAdapter, root) !=
      platform::ERROR_SUCCESS)
    return;
  std::string name;
  // Any failure ends the walk, the normal end of the subkeys included.
  for (uint32_t i = 0; reg.EnumKey(root, i, 65, name) == platform::ERROR_SUCCESS; ++i) {
    auto id = platform::QueryString(reg, platform::Hive::LocalMachine,
                                    std::string(kMultifunctionAdapter) + "\\" + name,
                                    "Identifier", 1024);
    if (!id) continue;
    LogMessage("found bus type %s", *id);
    // A name already contained in the text is not added again: adapters ISA, PCI and PCI give "ISA
    // PCI ", with a blank behind each name.
    if (busType.find(*id) == std::string::npos) busType = Cut(busType + *id + " ", 63);
  }
}

void SystemPart::Detect95() {
  platform::Registry& reg = station_.registry();
  // Goes through all boards, since the one with the BIOS values and the one described as PCI bus
  // can be different entries. Of several boards with a BIOSName value, the last one with a
  // readable text sets the field.
  ForEachSystemBoard(reg, [&](const platform::RegKey& key) {
    // Only whether the value is there counts: a long one answers "more data", and is a value.
    platform::RegData probe;
    const long probed = reg.QueryValue(key, "BIOSName", 256, probe);
    if (probed == platform::ERROR_SUCCESS || probed == platform::ERROR_MORE_DATA) {
      if (auto bus = ReadText(reg, key, "BusType", 512)) busType = Cut(*bus, 63);
      if (auto machine = ReadText(reg, key, "MachineType", 512)) pcType = Cut(*machine, 63);
    }
    std::string desc = ReadText(reg, key, "DeviceDesc", 256).value_or("");
    if (platform::crt::CompareNoCase(desc, "PCI bus") == 0) pciFound = 1;
    return true;
  });
  // Added after the walk, so several PCI entries give one suffix: "ISA" becomes "ISA / PCI".
  if (pciFound) busType = Cut(busType + " / PCI", 63);

  LogMessage("checking CMOS status");
  // Port 0x70 selects the CMOS register that the next read of port 0x71 returns, so the two
  // accesses must stay in this order with no other CMOS access between them.
  station_.ports().Out(0x70, 0x0E);
  const uint8_t status = station_.ports().In(0x71);
  // Only the low four bits decide: 0x04 gives BAD, 0x00 gives OK.
  cmosStatus = (status & 0x0F) ? "BAD" : "OK";
  LogMessage("done checking CMOS status");

  std::string text;
  // The Compaq queries run only where cpqIsCompaq answers yes; elsewhere these fields are left as
  // they are.
  if (cpqIsCompaq(station_)) {
    cpqGetAssetTag(station_, text);
    assetTag = Cut(text, 63);
  }
  if (cpqIsCompaq(station_)) {
    cpqGetSerialNum(station_, text);
    serialNumber = Cut(text, 63);
  }
  if (cpqIsCompaq(station_)) {
    cpqGetBoardRev(station_, text);
    // The board revision is held to 7 characters, where the other texts here get 63.
    boardRevision = Cut(text, 7);
  }
  if (cpqIsCompaq(station_)) {
    cpqGetMachineName(station_, text);
    productName = Cut(text, 63);
  }
  if (cpqIsCompaq(station_)) systemManufacturer = "Compaq";
}

int SystemPart::IsCompaq() { return cpqIsCompaq(station_); }

int SystemPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("System Information:");
  // Leaves out a line whose value is empty, unlike the BIOS report, which prints its lines in any
  // case.
  auto line = [&](const char* format, const std::string& value) {
    if (!value.empty()) sink.AddLine(format, value);
  };
  if (IsCompaq()) {
    line("Compaq Product Name..................%s", productName);
    line("Compaq Asset Tag.....................%s", assetTag);
    line("Compaq Serial Number.................%s", serialNumber);
    line("Compaq System Board Revision.........%s", boardRevision);
  }
  line("PC Type..............................%s", pcType);
  line("System Bus Type......................%s", busType);
  line("System Manufacturer..................%s", systemManufacturer);
  line("CMOS Status..........................%s", cmosStatus);
  return 1;
}

int SystemPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  // Stops at the first failure. The third argument identifies the item and does not follow the
  // order of writing: 7 is put directly after 1.
  if (!file.PutValue(4, 1, 1, pcType) || !file.PutValue(4, 1, 7, systemManufacturer) ||
      !file.PutValue(4, 1, 2, busType) || !file.PutValue(4, 1, 3, cmosStatus))
    return 0;
  // Elsewhere the four Compaq items are not put at all, and success depends on the first four
  // alone.
  if (IsCompaq()) {
    if (!file.PutValue(4, 1, 8, productName) || !file.PutValue(4, 1, 4, assetTag) ||
        !file.PutValue(4, 1, 5, serialNumber) || !file.PutValue(4, 1, 6, boardRevision))
      return 0;
  }
  return 1;
}

}  // namespace kvx
