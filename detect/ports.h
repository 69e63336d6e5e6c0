// The parallel and serial port parts: up to four ports each, from the hardware description
// tree on Windows NT or from the device table and resource allocations on Windows 95.
#pragma once
#include <cstdint>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

struct PortSlot {
  uint8_t portNumber = 0;  // 0 while the slot is empty
  uint16_t ioAddress = 0;
  uint16_t irq = 0;
};

// The texts and rules in which the two parts differ.
struct PortKind {
  uint16_t partId;
  const char* partName;
  int32_t partCode;
  const char* controllerSubkey;
  const char* logAdapter;
  const char* logNoController;
  const char* logPortFound;
  const char* logDeviceProcessed;
  bool heading;
  const char* addressLine;
  const char* irqLine;
  bool irqWithAddress;  // the IRQ line comes with the address line, 0 or not
};

class PortPart : public Part {
 public:
  static constexpr int kSlots = 4;
  PortPart(platform::Station& station, const PortKind& kind);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;
  const PortSlot& Slot(int k) const { return slots_[k]; }

 private:
  void DetectNT();
  void Detect95();

  platform::Station& station_;
  const PortKind& kind_;
  PortSlot slots_[kSlots];
};

class ParallelPortPart : public PortPart {
 public:
  explicit ParallelPortPart(platform::Station& station);
};

class SerialPortPart : public PortPart {
 public:
  explicit SerialPortPart(platform::Station& station);
};

}  // namespace kvx
