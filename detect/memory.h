// The memory part (id 10): physical memory, the CMOS conventional and extended sizes on
// Windows 95, and the IRQ map of the hardware-registry scan, written under part id 14.
#pragma once
#include <cstdint>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

// One CMOS register (0 to 127) through the index and data ports, interrupts disabled
// from the index write to the reset of the index.
uint8_t ReadCmosByte(platform::Station& station, uint8_t reg);

// The standard name of an IRQ line, "Timer" to "Reserved".
const char* StandardIrqName(int irq);

class MemoryPart : public Part {
 public:
  explicit MemoryPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  int GetTotalConventional();
  int GetTotalExtended();
  // One CMOS register (0 to 127) through the index and data ports.
  uint8_t ReadCmosByte(uint8_t reg);

  uint32_t totalConventionalKb = 0;
  uint32_t freeConventionalKb = 0;
  uint32_t totalExtendedKb = 0;
  uint32_t totalPhysicalKb = 0;

 protected:
  // The heading and the lines of the four sizes that are known.
  void DisplaySizes(ReportSink& sink);
  platform::Station& station_;
};

}  // namespace kvx
