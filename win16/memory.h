// The memory part of the 16-bit agent (id 10) with the memory map (8), the device map (9),
// expanded memory (11), extended and upper memory (12) and the IRQ map (14): the DOS device
// driver chain, the CMOS sizes (and interrupt 15h, E801h, on a Compaq machine), the memory
// control block chain with its names and usages, the expanded memory manager, and for each
// hardware interrupt the program whose memory holds its handler.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "detect/memory.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

// A device entry, at the offsets of the DOS device header it copies: 0 the next header,
// 4 attributes, 6 strategy, 8 interrupt, 10 the name (8 characters and a zero, or
// "Block Device"), 23 and 25 the header's own offset and segment.
struct DeviceEntry {
  std::array<uint8_t, 27> bytes{};
  uint16_t Word(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
  std::string Name() const;
  uint16_t Offset() const { return Word(23); }
  uint16_t Segment() const { return Word(25); }
};

struct McbEntry {
  char type = 0;          // 'M' or 'Z'
  uint16_t owner = 0;     // the owning program segment prefix, or a special value
  uint32_t size = 0;      // paragraphs, the block's header included
  std::array<uint8_t, 3> reserved{};
  std::string name;       // up to 16 characters
  uint16_t segment = 0;
  std::string usage;      // up to 16 characters
};

struct IrqLine {
  int irq = 0;
  uint16_t vectorOffset = 0;  // in the interrupt vector table
  std::string handlerName;    // up to 16 characters
  uint16_t segment = 0, offset = 0;
};

class MemoryPart : public kvx::MemoryPart {
 public:
  static constexpr size_t kMaxDevices = 34;
  static constexpr size_t kMaxBlocks = 49;

  explicit MemoryPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  // The CMOS size, and on a Compaq machine the larger size of interrupt 15h, E801h.
  int GetTotalExtended();
  // Walks the memory control block chain into the MCB list; false when the chain is broken.
  int GetFreeConventional();
  // Names and usages of the MCB list, then the UMB and free totals.
  void ClassifyBlocks(uint16_t agentPsp);
  // The handler name of a vector segment by the MCB list.
  std::string HandlerName(uint16_t segment) const;
  // What the IRQ map shows of a handler name.
  static std::string ShownHandler(const std::string& name);
  // totalPhysicalKb from the sizes, in whole megabytes.
  void TotalPhysical();

  uint16_t xmsPresent = 0, xmsMajor = 0, xmsMinor = 0, largestFreeXmsKb = 0, totalFreeXmsKb = 0;
  uint16_t totalUmbKb = 0, freeUmbKb = 0, largestFreeUmbKb = 0;
  uint16_t hmaState = 0;  // 0 not available, 1 in use by DOS, 2 available
  uint16_t emsPresent = 0, emsMajor = 0, emsMinor = 0, totalEmsKb = 0, freeEmsKb = 0;
  std::vector<DeviceEntry> devices;
  std::vector<McbEntry> blocks;
  std::array<IrqLine, 16> irqs{};

 private:
  void DeviceChain();
  int GetEMS();
  void IrqMap();
  bool WriteMemoryMap(InventoryFile& file);
  bool WriteDeviceMap(InventoryFile& file);
  bool WriteIrqMap(InventoryFile& file);
  uint16_t firstBlock_ = 0;
};

}  // namespace kvx::win16
