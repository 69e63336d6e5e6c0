// The parallel (id 19) and serial (id 20) port parts of the 16-bit agent: the port addresses
// of the BIOS data area, without IRQs.
#pragma once
#include <cstdint>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

struct PortSlot16 {
  uint8_t portNumber = 0;  // 0 while the slot is empty
  uint16_t ioAddress = 0;
};

// Whether a parallel port address is one the agent keeps: 278h, 378h or 3BCh.
bool IsParallelAddress(uint16_t address);

class PortPart : public Part {
 public:
  static constexpr int kSlots = 4;
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  PortSlot16 slots[kSlots];

 protected:
  PortPart(platform::Station& station, bool parallel);

 private:
  platform::Station& station_;
  bool parallel_;
};

class ParallelPortPart : public PortPart {
 public:
  explicit ParallelPortPart(platform::Station& station) : PortPart(station, true) {}
};

class SerialPortPart : public PortPart {
 public:
  explicit SerialPortPart(platform::Station& station) : PortPart(station, false) {}
};

}  // namespace kvx::win16
