// The BIOS and driver interrupts of the DOS machine: video (10h), disk (13h), system
// services (15h), time of day and PCI BIOS (1Ah), the mouse driver (33h) and the expanded
// memory manager (67h). A function the station does not describe answers as it does when
// no such BIOS support or driver is there.
#include <algorithm>
#include <cstring>

#include "platform/dos/machine.h"

namespace platform::dos {
namespace {

// A call the BIOS does not support: carry set, AH = 86h.
void Unsupported(RegisterBlock& r) {
  r.carry(true);
  r.ah(0x86);
}

// Geometry of the floppy types 1 to 5: cylinders and sectors per track (two heads each).
constexpr uint16_t kFloppyCylinders[] = {0, 40, 80, 80, 80, 80};
constexpr uint8_t kFloppySectors[] = {0, 9, 15, 9, 18, 36};

}  // namespace

std::array<uint8_t, 512> VesaInformationBlock(const VideoFacts& v, FarPointer at) {
  std::array<uint8_t, 512> info{};
  auto put16 = [&](size_t i, uint16_t w) {
    info[i] = static_cast<uint8_t>(w);
    info[i + 1] = static_cast<uint8_t>(w >> 8);
  };
  std::memcpy(info.data(), "VESA", 4);
  info[4] = v.vesaVersion.minor;
  info[5] = v.vesaVersion.major;
  put16(6, static_cast<uint16_t>(at.offset + 256));  // the OEM text
  put16(8, at.segment);
  put16(14, static_cast<uint16_t>(at.offset + 34));  // the (empty) mode list
  put16(16, at.segment);
  put16(18, v.vesaMemory);
  info[34] = info[35] = 0xFF;
  std::memcpy(info.data() + 256, v.vesaOem.data(), std::min<size_t>(v.vesaOem.size(), 255));
  return info;
}

void Machine::Int10(RegisterBlock& r, Addressing& mem) {
  const VideoFacts& v = facts_.video;
  switch (r.ax()) {
    case 0x4F00: {  // VESA controller information into ES:DI
      if (!v.vesa) return;
      std::array<uint8_t, 512> info{};
      if (v.vesaBlock) {  // the BIOS's own block, as it stands
        for (uint16_t i = 0; i < info.size(); ++i)
          info[i] = ReadByte(v.vesaBlock->segment, static_cast<uint16_t>(v.vesaBlock->offset + i));
      } else {  // made in the caller's buffer, the OEM text in its second half
        info = VesaInformationBlock(v, FarPointer{r.di(), r.es()});
      }
      r.ax(mem.Write(r.es(), r.di(), info.data(), info.size()) ? 0x004F : 0x014F);
      return;
    }
    case 0x4F03:  // current VESA mode
      if (!v.vesa) return;
      if (v.vesaMode) {
        r.ax(0x004F);
        r.bx(*v.vesaMode);
      } else {
        r.ax(0x014F);
      }
      return;
    default:
      break;
  }
  switch (r.ah()) {
    case 0x12:  // alternate select; BL=10h: EGA information
      if (r.bl() == 0x10 && v.egaMemory) {
        r.bh(0);
        r.bl(*v.egaMemory);
        r.cx(0);
      }
      return;
    case 0x0F:  // current video mode
      r.al(v.mode);
      r.ah(80);
      r.bh(0);
      return;
    default:
      return;
  }
}

void Machine::Int13(RegisterBlock& r, Addressing& mem) {
  const DiskFacts& d = facts_.disks;
  const uint8_t drive = r.dl();
  const bool floppy = drive < 0x80;
  const int index = floppy ? drive : drive - 0x80;
  const int floppies = (d.floppyType[0] != 0) + (d.floppyType[1] != 0);
  const int hardDisks = d.hard[0].has_value() + d.hard[1].has_value();
  const HardDisk* disk = !floppy && index < 2 && d.hard[index] ? &*d.hard[index] : nullptr;
  const uint8_t floppyType = floppy && index < 2 ? d.floppyType[index] : 0;

  auto invalid = [&] {
    r.carry(true);
    r.ah(0x01);
  };
  switch (r.ah()) {
    case 0x08: {  // drive parameters
      if (floppy && index < 2) {
        r.carry(false);
        r.ax(0);
        r.bx(0);
        r.cx(0);
        r.dh(0);
        if (floppyType) {
          const uint16_t maxCylinder = kFloppyCylinders[floppyType] - 1;
          r.bl(floppyType);
          r.ch(static_cast<uint8_t>(maxCylinder));
          r.cl(kFloppySectors[floppyType]);
          r.dh(1);
          r.es(0xF000);
          r.di(0xEFC7);  // the diskette parameter table
        }
        r.dl(static_cast<uint8_t>(floppies));
        return;
      }
      if (!disk) return invalid();
      const uint16_t maxCylinder = static_cast<uint16_t>(disk->cylinders - 1);
      r.carry(false);
      r.ah(0);
      r.ch(static_cast<uint8_t>(maxCylinder));
      r.cl(static_cast<uint8_t>((disk->sectors & 0x3F) | ((maxCylinder >> 8) & 3) << 6));
      r.dh(static_cast<uint8_t>(((disk->heads - 1) & 0x3F) | ((maxCylinder >> 10) & 3) << 6));
      r.dl(static_cast<uint8_t>(hardDisks));
      return;
    }
    case 0x15: {  // disk type
      r.carry(false);
      if (disk) {
        const uint32_t sectors = static_cast<uint32_t>(disk->cylinders) * disk->heads * disk->sectors;
        r.ah(3);
        r.cx(static_cast<uint16_t>(sectors >> 16));
        r.dx(static_cast<uint16_t>(sectors));
      } else if (floppyType) {
        r.ah(floppyType == 1 ? 1 : 2);  // 2: the drive reports a disk change
      } else {
        r.ah(0);
      }
      return;
    }
    case 0x41:  // extensions installation check
      if (r.bx() != 0x55AA || !disk || !disk->totalSectors) return invalid();
      r.carry(false);
      r.bx(0xAA55);
      r.ah(0x21);
      r.cx(0x0001);
      return;
    case 0x48: {  // extended drive parameters into DS:SI
      if (!disk || !disk->totalSectors) return invalid();
      uint8_t size[2] = {};
      if (!mem.Read(r.ds(), r.si(), size, 2) || (size[0] | size[1] << 8) < 26) return invalid();
      uint8_t out[26] = {};
      auto put = [&](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
      };
      put(0, 26, 2);
      put(2, 2, 2);  // the geometry fields are valid
      put(4, disk->cylinders, 4);
      put(8, disk->heads, 4);
      put(12, disk->sectors, 4);
      put(16, *disk->totalSectors, 8);
      put(24, disk->bytesPerSector, 2);
      if (!mem.Write(r.ds(), r.si(), out, sizeof out)) return invalid();
      r.carry(false);
      r.ah(0);
      return;
    }
    default:
      return invalid();
  }
}

void Machine::Int15(RegisterBlock& r) {
  if (r.ah() == 0xC0) {  // system configuration table
    if (!facts_.bios.configTable) return Unsupported(r);
    r.carry(false);
    r.ah(0);
    r.es(facts_.bios.configTableAddress.segment);
    r.bx(facts_.bios.configTableAddress.offset);
    return;
  }
  if (r.ax() == 0xE801) {  // memory size above 1 MB
    if (!facts_.bios.e801) return Unsupported(r);
    const auto& e = *facts_.bios.e801;
    r.carry(false);
    r.ax(e[0]);
    r.bx(e[1]);
    r.cx(e[2]);
    r.dx(e[3]);
    return;
  }
  Unsupported(r);
}

void Machine::Int1A(RegisterBlock& r) {
  if (r.ax() != 0xB101) return;  // PCI BIOS presence
  if (!facts_.bios.pci) return Unsupported(r);
  r.carry(false);
  r.ah(0);
  r.al(0x01);           // configuration mechanism 1
  r.bx(0x0210);         // version 2.10
  r.cl(0);              // last bus
  r.edx(0x20494350);    // "PCI "
}

void Machine::Int33(RegisterBlock& r) {
  if (!facts_.mouse) return;  // no driver: the vector's IRET changes nothing
  const MouseFacts& m = *facts_.mouse;
  switch (r.ax()) {
    case 0x0000:  // reset
    case 0x0021:  // software reset
      r.ax(0xFFFF);
      r.bx(m.resetBx);
      return;
    case 0x0024:  // version, type and IRQ
      if (!m.info) {
        r.ax(0xFFFF);
        return;
      }
      r.bh((*m.info)[0]);
      r.bl((*m.info)[1]);
      r.ch((*m.info)[2]);
      r.cl((*m.info)[3]);
      return;
    default:
      return;
  }
}

void Machine::Int67(RegisterBlock& r) {
  if (!facts_.ems) return;  // no manager: nothing answers
  const EmsFacts& e = *facts_.ems;
  switch (r.ah()) {
    case 0x46:  // version
      if (e.versionFails) {
        r.ah(0x80);
        return;
      }
      r.ah(0);
      r.al(e.versionBcd);
      return;
    case 0x42:  // page counts
      if (e.pagesFail) {
        r.ah(0x80);
        return;
      }
      r.ah(0);
      r.bx(e.freePages);
      r.dx(e.totalPages);
      return;
    default:
      r.ah(0x84);  // function not defined
      return;
  }
}

}  // namespace platform::dos
