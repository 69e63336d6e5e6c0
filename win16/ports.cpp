/*
 * Turns the port table the BIOS keeps in low memory into numbered slots, from which the report
 * lines and inventory values are made. One class serves both kinds of port, told apart by
 * parallel_, and Detect has to fill the slots first.
 */
#include "win16/ports.h"

#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"
#include "win16/real_mode.h"

namespace kvx::win16 {

bool IsParallelAddress(uint16_t address) { return address == 0x278 || address == 0x378 || address == 0x3BC; }

PortPart::PortPart(platform::Station& station, bool parallel)
    : Part(parallel ? 19 : 20, parallel ? "Parallel Port" : "Serial Port"), station_(station), parallel_(parallel) {}

int PortPart::Detect() {
  for (int k = 0; k < kSlots; ++k) {
    PortSlot16& slot = slots[k];
    // Stays 0 when no selector can be made, which marks the slot empty. The second parallel slot,
    // k = 1, is read at 0040:000A.
    uint8_t word[2] = {};
    // The BIOS data area: the serial ports' addresses at 0, the parallel ports' at 8.
    ReadRealMemory(station_, FarPointer{static_cast<uint16_t>((parallel_ ? 8 : 0) + 2 * k), 0x40}, word, 2);
    // The low byte comes first: 78 03 gives 0378h.
    slot.ioAddress = static_cast<uint16_t>(word[0] | word[1] << 8);
    slot.portNumber = 0;
    // For parallel ports an address outside the three known ones counts as no port; serial
    // addresses are kept as read.
    if (parallel_ && !IsParallelAddress(slot.ioAddress)) slot.ioAddress = 0;
    if (slot.ioAddress != 0) slot.portNumber = static_cast<uint8_t>(k + 1);
  }
  return 1;
}

int PortPart::Display(ReportSink& sink) {
  if (parallel_) {
    sink.AddLine(" ");
    sink.AddLine("Port Information:");
  }
  for (const PortSlot16& slot : slots) {
    if (slot.ioAddress == 0) continue;
    if (parallel_)
      sink.AddLine("Parallel Port %d......................Address %04X", slot.portNumber, slot.ioAddress);
    else
      sink.AddLine("Serial Port %d........................Address %04X", slot.portNumber, slot.ioAddress);
  }
  return 1;
}

int PortPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  for (int k = 0; k < kSlots && slots[k].ioAddress != 0; ++k) {
    const uint8_t instance = static_cast<uint8_t>(k + 1);
    if (!file.PutValue(static_cast<uint8_t>(partId_), instance, 1, Format("%d", slots[k].portNumber)) ||
        !file.PutValue(static_cast<uint8_t>(partId_), instance, 3, Format("%04X", slots[k].ioAddress)))
      return 0;
  }
  return 1;
}

}  // namespace kvx::win16
