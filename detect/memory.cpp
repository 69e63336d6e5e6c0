// The memory part: CMOS sizes (Windows 95 only: the ports are not open to programs on
// Windows NT), the memory status, and the IRQ map.
#include "detect/memory.h"

#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx {

namespace {
// Collects memory sizes in KB and reports them together with the interrupt lines that have a
// holder. Detect reads the CMOS sizes through the ports unless the system is Windows NT, then
// takes physical memory from the system call. The interrupt map is not gathered here: Display and
// Write read it from the shared Hardware() state, which must be filled before them. A size of 0
// means unknown and is left out of the output.
constexpr const char* kIrqNames[kIrqCount] = {
    "Timer",       "Keyboard",    "Cascade",   "COM2/COM4",  "COM1/COM3", "LPT2",
    "Floppy Disk", "LPT1",        "Clock",     "Redir IRQ2", "Reserved",  "Reserved",
    "Reserved",    "Coprocessor", "Hard Disk", "Reserved"};
}  // namespace

const char* StandardIrqName(int irq) { return irq >= 0 && irq < kIrqCount ? kIrqNames[irq] : ""; }

MemoryPart::MemoryPart(platform::Station& station) : Part(10, "Memory"), station_(station) {}

uint8_t ReadCmosByte(platform::Station& station, uint8_t reg) {
  platform::Ports& ports = station.ports();
  // The index write and the data read form one transaction. Other code selecting a register
  // between them would make the read return the wrong byte.
  ports.DisableInterrupts();
  // Bit 7 of the index keeps the NMI masked during the access.
  ports.Out(0x70, static_cast<uint8_t>(reg | 0x80));
  station.clock().Time();  // settle
  uint8_t value = ports.In(0x71);
  station.clock().Time();
  // Writing index 0 also clears bit 7, which ends the NMI masking.
  ports.Out(0x70, 0);
  ports.EnableInterrupts();
  return value;
}

uint8_t MemoryPart::ReadCmosByte(uint8_t reg) { return kvx::ReadCmosByte(station_, reg); }

int MemoryPart::GetTotalConventional() {
  // The high byte is read in its own statement, which fixes the order of the two port accesses.
  // With 0x02 in register 0x16 and 0x80 in 0x15 the result is 2 * 256 + 128 = 640 KB.
  const uint32_t high = ReadCmosByte(0x16);
  totalConventionalKb = high * 256 + ReadCmosByte(0x15);
  if (totalConventionalKb) return 1;
  LogMessage("GetTotalConventional(): no conventional memory");
  return 0;
}

int MemoryPart::GetTotalExtended() {
  const uint32_t high = ReadCmosByte(0x18);
  totalExtendedKb = high * 256 + ReadCmosByte(0x17);
  if (totalExtendedKb) return 1;
  LogMessage("GetTotalExtended(): no extended memory");
  return 0;
}

int MemoryPart::Detect() {
  if (!Hardware().IsWindowsNT) {
    GetTotalConventional();
    GetTotalExtended();
  }
  // Shifting by 10 turns bytes into whole KB: 16777216 becomes 16384.
  totalPhysicalKb = station_.system().GlobalMemoryStatus().totalPhys >> 10;
  return 1;
}

void MemoryPart::DisplaySizes(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("Memory Information:");
  if (totalPhysicalKb) sink.AddLine("Total Physical Memory................%lu KB", totalPhysicalKb);
  if (totalConventionalKb)
    sink.AddLine("Total Conventional Memory............%lu KB", totalConventionalKb);
  if (freeConventionalKb)
    sink.AddLine("Free Conventional Memory.............%lu KB", freeConventionalKb);
  if (totalExtendedKb) sink.AddLine("Total Extended Memory................%lu KB", totalExtendedKb);
}

int MemoryPart::Display(ReportSink& sink) {
  DisplaySizes(sink);
  if (Hardware().IsWindowsNT) return 1;
  sink.AddLine(" ");
  sink.AddLine("IRQ map:");
  for (int n = 0; n < kIrqCount; ++n) {
    const IrqEntry& entry = Hardware().irqs[n];
    if (entry.holderDescription.empty()) continue;
    sink.AddLine("IRQ %2d - %-16s Handled by %s", n, kIrqNames[n], entry.holderDescription);
  }
  return 1;
}

int MemoryPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  const uint32_t values[4] = {totalConventionalKb, freeConventionalKb, totalExtendedKb,
                              totalPhysicalKb};
  for (int a = 0; a < 4; ++a) {
    // The attribute number follows the position in the array, so a skipped zero leaves a gap
    // instead of renumbering: physical memory is attribute 4 even when it is the only size known.
    if (values[a] && !file.PutValue(10, 1, static_cast<uint8_t>(a + 1), Format("%10u", values[a])))
      return 0;
  }
  if (Hardware().IsWindowsNT) return 1;
  int instance = 1;
  for (int n = 0; n < kIrqCount; ++n) {
    const IrqEntry& entry = Hardware().irqs[n];
    if (entry.holderDescription.empty()) continue;
    const uint8_t inst = static_cast<uint8_t>(instance);
    if (!file.PutValue(14, inst, 1, Format("%d", n))) return 0;
    if (!file.PutValue(14, inst, 2, entry.holderDescription)) return 0;
    if (!file.PutValue(14, inst, 4, kIrqNames[n])) return 0;
    ++instance;
  }
  return 1;
}

}  // namespace kvx
