// The BIOS part (id 5) and the system part (id 4) of the 16-bit agent: the BIOS read-only
// memory at segment F000h (its date, maker and version texts, the machine-maker signatures),
// the BIOS system configuration table (interrupt 15h, C0h), the PCI BIOS (interrupt 1Ah),
// the CMOS diagnostic byte and the Compaq queries of KSDLL16. Report lines and records are
// those of the 32-bit parts.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "detect/bios_system.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

constexpr uint16_t kRomSegment = 0xF000;
constexpr size_t kRomSize = 0x10000;

// The BIOS manufacturer of a ROM image of segment F000h: the first name of the manufacturer
// table found anywhere in it, whatever the case; "UNKNOWN" when none is. Logs each name.
std::string FindRomManufacturer(std::span<const uint8_t, kRomSize> rom);
// The machine maker's name of the name table found first (in table order) in the ROM ranges
// of the image; empty when none is. Logs each name.
std::string FindMakerName(std::span<const uint8_t, kRomSize> rom);

// The processor class of a family code: 0, 2 to 6, or 99 for any other (a clone's too).
int ProcessorClass(uint16_t familyCode);
// The PC type text of a PC type code.
const char* PcTypeText(int code);

class BiosPart : public kvx::BiosPart {
 public:
  explicit BiosPart(platform::Station& station);
  int Detect() override;

 private:
  platform::Station& station_;
};

class SystemPart : public kvx::SystemPart {
 public:
  using ConfigTable = std::array<uint8_t, 27>;

  explicit SystemPart(platform::Station& station);
  int Detect() override;

  // The system configuration table; none when the BIOS does not give one. `log` names the
  // caller in the line that says where the table is.
  std::optional<ConfigTable> GetConfigTable(const char* log);
  // The PC type code of the machine (0 to 64).
  int PcTypeCode(int processorClass);

  std::optional<ConfigTable> configTable;

 protected:
  int IsCompaq() override;

 private:
  void BusType();
  void Manufacturer();
  // Whether the ROM bytes at `offset` are `text`, compared exactly or without regard to case.
  bool RomHolds(uint16_t offset, const char* text, bool ignoreCase);
};

}  // namespace kvx::win16
