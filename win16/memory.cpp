/*
 * Works out how a DOS station uses its memory, by asking DOS, the CMOS and the expanded memory
 * manager and by reading real-mode memory directly. Detect runs its steps in a fixed order: the
 * device chain decides whether EMS is queried, the control block walk fills the block list, and
 * classification gives the blocks their final names and the UMB totals. The physical total and the
 * IRQ handlers come last because they build on those results. Display and Write work from the
 * fields and lists that Detect leaves behind.
 */
#include "win16/memory.h"

#include <algorithm>
#include <cstring>

#include "detect/text.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"
#include "win16/ksdll16.h"
#include "win16/real_mode.h"

namespace kvx::win16 {
namespace {

// "Used by " takes eight of these characters, which leaves eight for the owner's name, as many as
// a control block holds.
constexpr size_t kNameMax = 16;
// A device chain longer than this is damaged: the walk ends there.
constexpr int kMaxHeaders = 1024;
// A000h * 16 = 655,360 bytes, the 640 KB line where conventional memory ends.
constexpr uint32_t kUpperMemory = 0xA000;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A 16-bit kilobyte count; a larger value is as large as the field holds.
uint16_t Kb16(uint32_t kb) { return static_cast<uint16_t>(std::min<uint32_t>(kb, 0xFFFF)); }

// strnlen stops at a zero or after n bytes, so a field filled to its end without a zero is read no
// further.
std::string TextOf(const uint8_t* bytes, size_t n) {
  const char* c = reinterpret_cast<const char*>(bytes);
  return std::string(c, strnlen(c, n));
}

}  // namespace

// Thirteen bytes from 10 end just before the header's own address at 23. An entry starts as zeros,
// so an eight-character name ends at 18 and "Block Device" at 22. Spaces that pad a driver's name
// are kept.
std::string DeviceEntry::Name() const { return TextOf(bytes.data() + 10, 13); }

MemoryPart::MemoryPart(platform::Station& station) : kvx::MemoryPart(station) {}

// Follows the next pointer of each driver header, starting at the NUL device, until an offset of
// FFFFh. Function 52h of interrupt 21h gives the list of lists in ES:BX. Where NUL lies in it
// depends on the DOS version, so the version has to be asked first.
void MemoryPart::DeviceChain() {
  RegisterBlock v;
  v.ax(0x3001);
  RealModeInterrupt(station_, 0x21, v);
  const uint8_t major = v.al(), minor = v.ah();
  if (major < 2) {
    LogMessage("bad DOS version %d.%d", major, minor);
    return;
  }
  RegisterBlock r;
  r.ah(0x52);
  RealModeInterrupt(station_, 0x21, r);
  // The NUL device heads the chain inside the list of lists.
  const uint16_t nul = major == 2 ? 0x17 : (major == 3 && minor == 0) ? 0x28 : 0x22;
  FarPointer at{static_cast<uint16_t>(r.bx() + nul), r.es()};
  int walked = 0;
  // The count also ends a chain that loops back on itself. An unreadable header ends the walk and
  // keeps the entries gathered so far.
  for (; walked < kMaxHeaders && at.offset != 0xFFFF; ++walked) {
    uint8_t header[18];
    if (!ReadRealMemory(station_, at, header, sizeof header)) break;
    DeviceEntry e;
    std::memcpy(e.bytes.data(), header, 10);
    // Bit 15 of the attribute word, the top bit of byte 5, marks a character device. Only such a
    // header has a name at 10, so a block device gets a fixed text instead.
    const bool character = (header[5] & 0x80) != 0;
    if (character)
      std::memcpy(e.bytes.data() + 10, header + 10, 8);
    else
      std::memcpy(e.bytes.data() + 10, "Block Device", 12);
    e.bytes[23] = static_cast<uint8_t>(at.offset);
    e.bytes[24] = static_cast<uint8_t>(at.offset >> 8);
    e.bytes[25] = static_cast<uint8_t>(at.segment);
    e.bytes[26] = static_cast<uint8_t>(at.segment >> 8);
    // The expanded memory manager is known by its device name, and this flag makes Detect call
    // GetEMS. The test does not depend on the list limit below, so a manager after the 34th device
    // is still noticed.
    if (character && std::memcmp(header + 10, "EMMXXXX0", 8) == 0) emsPresent = 1;
    if (devices.size() < kMaxDevices) devices.push_back(e);
    at = FarPointer{static_cast<uint16_t>(header[0] | header[1] << 8),
                    static_cast<uint16_t>(header[2] | header[3] << 8)};
  }
  if (walked == kMaxHeaders) LogMessage("device chain: more than %d headers, the rest is not walked", kMaxHeaders);
}

// CMOS bytes 17h and 18h hold the size in KB, low byte first: 0 and 3Ch give 60 * 256 = 15360 KB.
// Returns 0 when no source reports extended memory.
int MemoryPart::GetTotalExtended() {
  const uint32_t high = ReadCmosByte(0x18);
  totalExtendedKb = high * 256 + ReadCmosByte(0x17);
  if (CPQ16ISCOMPAQ(station_)) {
    RegisterBlock r;
    r.ax(0xE801);
    RealModeInterrupt(station_, 0x15, r);
    if (r.carry()) {
      LogMessage("unable to get mem from int 15, fn e801\n");
    } else {
      LogMessage(
          "mem size from Int 15h, E801h = \n\text mem bet 1-16M = %d Kb\n\text mem >16M = %d Kb\n\tconf "
          "mem bet 1-16M = %d Kb\n\tconf mem >16M = %d Kb\n",
          r.ax(), r.bx() * 64, r.cx(), r.dx() * 64);
      // CX counts KB and DX blocks of 64 KB: 15360 and 256 give 15360 + 16384 = 31744 KB. The
      // larger of this and the CMOS size stays, capped at 65535.
      const uint32_t configured = r.cx() + uint32_t{r.dx()} * 64;
      if (configured > totalExtendedKb) totalExtendedKb = Kb16(configured);
    }
  }
  if (totalExtendedKb) return 1;
  LogMessage("GetTotalExtended(): no extended memory");
  return 0;
}

// The word just before the list of lists holds the segment of the first control block. The result
// is 1 only when the walk reaches a 'Z' block. An unreadable header or another type letter gives
// 0, with the blocks found so far still in the list.
int MemoryPart::GetFreeConventional() {
  RegisterBlock r;
  r.ah(0x52);
  RealModeInterrupt(station_, 0x21, r);
  uint8_t first[2];
  if (!ReadRealMemory(station_, FarPointer{static_cast<uint16_t>(r.bx() - 2), r.es()}, first, 2))
    return 0;
  firstBlock_ = static_cast<uint16_t>(first[0] | first[1] << 8);
  // Each block lies above the one before, so the walk ends within the megabyte.
  uint32_t segment = firstBlock_;
  for (;;) {
    uint8_t mcb[16];
    if (segment > 0xFFFF || !ReadRealMemory(station_, FarPointer{0, static_cast<uint16_t>(segment)}, mcb, 16))
      return 0;
    const char type = static_cast<char>(mcb[0]);
    if (type != 'M' && type != 'Z') return 0;
    McbEntry e;
    e.type = type;
    e.segment = static_cast<uint16_t>(segment);
    e.owner = static_cast<uint16_t>(mcb[1] | mcb[2] << 8);
    const uint16_t sizeField = static_cast<uint16_t>(mcb[3] | mcb[4] << 8);
    // The size field leaves out the block's own header, so one paragraph is added to make segment
    // + size the next header. This also moves the walk on past a block of size 0, and in 32 bits
    // FFFFh + 1 does not wrap.
    e.size = uint32_t{sizeField} + 1;
    std::memcpy(e.reserved.data(), mcb + 5, 3);
    // A program's block is owned by its own prefix, one paragraph above the header: header 1000h,
    // owner 1001h. Only these blocks take their name from the header; the others are named by
    // their owner value.
    const bool program = e.owner == segment + 1;
    if (program) {
      e.name = TextOf(mcb + 8, 8);
    } else {
      switch (e.owner) {
        case 0: e.name = "Free"; break;
        case 6:
        case 7: e.name = "DR-DOS"; break;
        case 8: e.name = "DOS"; break;
        case 0xFFFA:
        case 0xFFFD:
        case 0xFFFE:
        case 0xFFFF: e.name = "386MAX"; break;
        default: e.name = "Used"; break;
      }
    }
    // A program's block begins with its segment prefix (CD 20h); either way it is one.
    e.usage = program ? "Program" : "Not a program";
    // Blocks after the 49th are not stored, but the walk goes on so that the chain is checked to
    // its end.
    if (blocks.size() < kMaxBlocks) blocks.push_back(e);
    if (type == 'Z') return 1;
    LogMessage("found MCB @ 0x%04X (size = %d)", segment, sizeField);
    segment += e.size;
  }
}

// The passes depend on their order. Environments are found through blocks the walk could name,
// then "Used" blocks borrow their owner's name. A block whose owner is itself still "Used" becomes
// "Used by Used", and so the primary UMB. The usages left over turn into "Data" or "Free" before
// the totals are summed.
void MemoryPart::ClassifyBlocks(uint16_t agentPsp) {
  auto at = [&](uint32_t segment) -> McbEntry* {
    for (McbEntry& b : blocks)
      if (b.segment == segment) return &b;
    return nullptr;
  };
  for (const McbEntry& b : blocks) {
    if (b.name == "Used") continue;
    uint8_t env[2];
    if (!ReadRealMemory(station_, FarPointer{0x2C, b.owner}, env, 2)) continue;
    // Offset 2Ch of a program prefix holds the segment of its environment, whose header lies one
    // paragraph below. A segment of 0 becomes FFFFFFFFh here and matches no block.
    McbEntry* e = at(static_cast<uint32_t>(env[0] | env[1] << 8) - 1);
    if (e && e->owner != 0) e->usage = "Environment";
  }
  for (McbEntry& b : blocks) {
    if (b.name != "Used") continue;
    // Owner 1235h leads to the header at 1234h; if that block is EDIT, the name becomes "Used by
    // EDIT". With no such block the name stays "Used", which Display and WriteMemoryMap skip.
    if (const McbEntry* owner = at(uint32_t{b.owner} - 1)) b.name = Cut("Used by " + owner->name, kNameMax);
  }
  for (McbEntry& b : blocks)
    if (b.name == "Used by Used") b.name = b.usage = "Primary UMB";
  for (McbEntry& b : blocks) {
    if (b.usage != "Program" && b.usage != "Environment" && b.usage != "Primary UMB")
      b.usage = b.owner != 0 ? "Data" : "Free";
  }
  uint32_t totalUmb = 0, freeUmb = 0, largestUmb = 0, freeConventional = 0;
  for (const McbEntry& b : blocks) {
    if (b.segment > kUpperMemory && !StartsWith(b.name, "UMB") && b.name != "Used") {
      totalUmb += b.size;
      if (b.owner == 0) {
        freeUmb += b.size;
        largestUmb = std::max(largestUmb, b.size);
      }
    } else if (b.segment < kUpperMemory && (b.owner == 0 || b.owner == agentPsp)) {
      // The agent's own blocks count as free along with the unowned ones.
      freeConventional += b.size;
    }
  }
  // 64 paragraphs make a KB. Dividing after the sum keeps the fractions: two blocks of 96
  // paragraphs give 192 / 64 = 3 KB, not 1 + 1.
  totalUmbKb = Kb16(totalUmb / 64);
  freeUmbKb = Kb16(freeUmb / 64);
  largestFreeUmbKb = Kb16(largestUmb / 64);
  freeConventionalKb = Kb16(freeConventional / 64);
}

// Both calls report success as 0 in AH. The page counts are asked for only after the version call
// has succeeded.
int MemoryPart::GetEMS() {
  RegisterBlock v;
  v.ah(0x46);
  RealModeInterrupt(station_, 0x67, v);
  RegisterBlock p;
  if (v.ah() == 0) {
    p.ah(0x42);
    RealModeInterrupt(station_, 0x67, p);
  }
  if (v.ah() != 0 || p.ah() != 0) {
    LogMessage("GetEMS(): unable to get EMS info");
    return 0;
  }
  // The version is packed in two half bytes: 40h gives 4 and 0. Pages are 16 KB each, so 256 pages
  // make 4096 KB.
  emsMajor = v.al() >> 4;
  emsMinor = v.al() & 0x0F;
  totalEmsKb = Kb16(uint32_t{p.dx()} * 16);
  freeEmsKb = Kb16(uint32_t{p.bx()} * 16);
  return 1;
}

// Without extended memory the conventional size stands unrounded. Otherwise the sum goes up to the
// next whole megabyte: 16000 KB is more than 15 * 1024 = 15360, so it becomes 16 * 1024 = 16384.
void MemoryPart::TotalPhysical() {
  totalPhysicalKb = totalConventionalKb;
  if (totalExtendedKb == 0) return;
  const uint32_t total = totalConventionalKb + totalExtendedKb + totalUmbKb + freeUmbKb;
  uint16_t rounded = 0;  // a 16-bit count: 64 MB and more reads 0
  for (uint32_t n = 2; n <= 64; ++n) {
    if (n * 1024 >= total) {
      rounded = static_cast<uint16_t>(n * 1024);
      break;
    }
  }
  totalPhysicalKb = rounded;
}

// Goes by the segment alone and takes the first block that spans it. Segment F000h is "BIOS" even
// if a block matches. A segment below the first control block is "DOS", and whatever remains
// without a name is "UNKNOWN".
std::string MemoryPart::HandlerName(uint16_t segment) const {
  std::string name;
  bool found = false;
  for (const McbEntry& b : blocks) {
    if (segment >= b.segment && segment < b.segment + b.size && b.name != "Primary UMB" &&
        !StartsWith(b.name, "UMB")) {
      name = Cut(b.name, kNameMax);
      found = true;
      break;
    }
  }
  if (!found || segment == 0xF000) {
    if (segment == 0xF000)
      name = "BIOS";
    else if (segment < firstBlock_)
      name = "DOS";
  }
  return name.empty() ? "UNKNOWN" : name;
}

// "Used by EDIT" is shown as "EDIT", and a bare "Used" as nothing.
std::string MemoryPart::ShownHandler(const std::string& name) {
  if (StartsWith(name, "Used by ")) return name.substr(8);
  if (StartsWith(name, "Used")) return "";
  return name;
}

void MemoryPart::IrqMap() {
  for (int irq = 0; irq < 16; ++irq) {
    IrqLine& line = irqs[irq];
    line.irq = irq;
    // A vector takes four bytes. IRQs 0 to 7 use interrupts 08h to 0Fh and IRQs 8 to 15 use 70h to
    // 77h: IRQ 10 is at 1C0h + 8 = 1C8h, which is 72h * 4.
    line.vectorOffset = static_cast<uint16_t>(irq < 8 ? 0x20 + 4 * irq : 0x1C0 + 4 * (irq - 8));
    // The zeros stand if the read fails, so the line then shows 0000:0000.
    uint8_t vector[4] = {};
    ReadRealMemory(station_, FarPointer{line.vectorOffset, 0}, vector, 4);
    line.offset = static_cast<uint16_t>(vector[0] | vector[1] << 8);
    line.segment = static_cast<uint16_t>(vector[2] | vector[3] << 8);
    line.handlerName = HandlerName(line.segment);
  }
}

int MemoryPart::Detect() {
  devices.clear();
  blocks.clear();
  xmsPresent = 0;  // no XMS driver is looked for
  DeviceChain();
  if (GetTotalConventional()) GetTotalExtended();
  if (!GetFreeConventional()) {
    LogMessage("GetFreeConventional(): Error walking MCB chain");
    return 0;
  }
  RegisterBlock psp;
  psp.ah(0x62);
  RealModeInterrupt(station_, 0x21, psp);
  // Function 62h returned the agent's own prefix in BX. This call must come before TotalPhysical,
  // which adds the UMB sizes, and before IrqMap, which copies the block names.
  ClassifyBlocks(psp.bx());
  if (emsPresent && !GetEMS()) return 0;
  TotalPhysical();
  IrqMap();
  return 1;
}

int MemoryPart::Display(ReportSink& sink) {
  DisplaySizes(sink);

  sink.AddLine(" ");
  sink.AddLine("XMS Information:");
  sink.AddLine("XMS..................................Not Detected");
  if (hmaState == 1)
    sink.AddLine("HMA..................................In Use By DOS");
  else if (hmaState == 2)
    sink.AddLine("HMA..................................Available");
  else
    sink.AddLine("HMA..................................Not Available");

  sink.AddLine(" ");
  sink.AddLine("EMS Information:");
  if (emsPresent) {
    sink.AddLine("EMS..................................Detected");
    sink.AddLine("EMS Driver Version...................%d.%d", emsMajor, emsMinor);
    sink.AddLine("Total EMS Memory.....................%u KB", totalEmsKb);
    sink.AddLine("Free EMS Memory......................%u KB", freeEmsKb);
  } else {
    sink.AddLine("EMS..................................Not Detected");
  }

  sink.AddLine(" ");
  sink.AddLine("MemoryMap:");
  sink.AddLine("Location  Size  Owner  OwnerName         Usage");
  for (const McbEntry& b : blocks) {
    if (b.name == "Used" || StartsWith(b.name, "UMB")) continue;
    sink.AddLine("%04X      %04X  %04X   %-16s  %-12s", b.segment, b.size, b.owner, b.name, b.usage);
  }

  sink.AddLine(" ");
  sink.AddLine("Device map:");
  sink.AddLine("Location   DeviceName");
  for (const DeviceEntry& d : devices) sink.AddLine("%04X:%04X  %-12s", d.Segment(), d.Offset(), d.Name());

  sink.AddLine(" ");
  sink.AddLine("IRQ map:");
  for (const IrqLine& line : irqs) {
    sink.AddLine("IRQ %2d - %-16s Handled by %-8s at %04X:%04X", line.irq, StandardIrqName(line.irq),
                 ShownHandler(line.handlerName), line.segment, line.offset);
  }
  return 1;
}

bool MemoryPart::WriteMemoryMap(InventoryFile& file) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    const McbEntry& b = blocks[i];
    if (b.name == "Used") continue;  // its number stays taken
    // Instances count from 1, and the limit of 49 blocks keeps them within a byte.
    const uint8_t instance = static_cast<uint8_t>(i + 1);
    if (!file.PutValue(8, instance, 1, Format("%04X", b.segment)) || !file.PutValue(8, instance, 2, b.name) ||
        !file.PutValue(8, instance, 3, Format("%d", b.size)) || !file.PutValue(8, instance, 4, b.usage))
      return false;
  }
  return true;
}

bool MemoryPart::WriteDeviceMap(InventoryFile& file) {
  for (size_t i = 0; i < devices.size(); ++i) {
    const DeviceEntry& d = devices[i];
    const uint8_t instance = static_cast<uint8_t>(i + 1);
    if (!file.PutValue(9, instance, 1, d.Name()) ||
        !file.PutValue(9, instance, 2, Format("%04X:%04X", d.Segment(), d.Offset())) ||
        !file.PutValue(9, instance, 3, Format("%04X:%04X", d.Word(8), d.Word(6))) ||
        !file.PutValue(9, instance, 4, Format("%04X:%04X", d.Word(10), d.Word(8))))
      return false;
  }
  return true;
}

bool MemoryPart::WriteIrqMap(InventoryFile& file) {
  for (const IrqLine& line : irqs) {
    // IRQ 0 is written as instance 1 and IRQ 15 as 16. The handler name goes out whole here, while
    // Display shortens it through ShownHandler.
    const uint8_t instance = static_cast<uint8_t>(line.irq + 1);
    if (!file.PutValue(14, instance, 1, Format("%d", line.irq)) ||
        !file.PutValue(14, instance, 2, line.handlerName) ||
        !file.PutValue(14, instance, 3, Format("%04X:%04X", line.segment, line.offset)) ||
        !file.PutValue(14, instance, 4, StandardIrqName(line.irq)))
      return false;
  }
  return true;
}

int MemoryPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  // A size of 0 is left out and counts as success, so the chains below stop only at a value that
  // could not be put.
  auto value = [&](uint8_t part, uint8_t attribute, uint32_t v) {
    return v == 0 || file.PutValue(part, 1, attribute, Format("%10u", v));
  };
  const bool memory = value(10, 1, totalConventionalKb) && value(10, 2, freeConventionalKb) &&
                      value(10, 3, totalExtendedKb) && value(10, 4, totalPhysicalKb);
  // Free expanded memory is written with the total, 0 or not.
  const bool ems = memory &&
                   (totalEmsKb == 0 || (file.PutValue(11, 1, 1, Format("%10u", totalEmsKb)) &&
                                        file.PutValue(11, 1, 2, Format("%10u", freeEmsKb)))) &&
                   (emsMajor == 0 || file.PutValue(11, 1, 3, Format("%d.%02d", emsMajor, emsMinor)));
  const char* hma = hmaState == 1 ? "In Use" : hmaState == 2 ? "Available" : "Not available";
  const bool extended = ems && value(12, 1, totalFreeXmsKb) &&
                        (xmsMajor == 0 || file.PutValue(12, 1, 2, Format("%d.%02d", xmsMajor, xmsMinor))) &&
                        value(12, 4, freeUmbKb) && value(12, 5, largestFreeUmbKb) && value(12, 6, totalUmbKb) &&
                        file.PutValue(12, 1, 3, hma);
  // A record that fails leaves the file short: the run must not keep it as written.
  return extended && WriteMemoryMap(file) && WriteDeviceMap(file) && WriteIrqMap(file) ? 1 : 0;
}

}  // namespace kvx::win16
