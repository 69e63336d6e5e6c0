// The DOS interrupts of the machine: the DOS functions (21h) with device control and the
// protocol manager's requests, and the absolute disk read (25h) as far as the Stacker probe
// uses it; the multiplex interrupt (2Fh) and NetBIOS (5Ch).
#include <algorithm>
#include <cstring>

#include "platform/dos/machine.h"
#include "platform/files.h"

namespace platform::dos {
namespace {

void Fail(RegisterBlock& r, uint16_t error) {
  r.carry(true);
  r.ax(error);
}

enum : uint16_t {
  kInvalidFunction = 1, kFileNotFound = 2, kInvalidHandle = 6, kInvalidDrive = 0x0F,
};

// DOS device types of the floppy types 1 to 5 (360 KB, 1.2 MB, 720 KB, 1.44 MB, 2.88 MB).
constexpr uint8_t kFloppyDeviceTypes[] = {0, 0, 1, 2, 7, 9};

// The NDIS protocol manager's status words.
enum : uint16_t { kNdisSuccess = 0, kNdisGeneralFailure = 0x00FF, kNdisBufferTooSmall = 0x0023 };

}  // namespace

void Machine::Int21(RegisterBlock& r, Addressing& mem) {
  const DosFacts& dos = facts_.dos;
  switch (r.ah()) {
    case 0x30: {  // version (AL=01h: the version flag in BH, DOS 5 and later)
      const bool flag = r.al() == 1 && dos.version.major >= 5;
      r.al(dos.version.major);
      r.ah(dos.version.minor);
      r.bh(flag ? (dos.high ? 0x10 : 0) : dos.oem);
      r.bl(0);
      r.cx(0);
      return;
    }
    case 0x33:  // Ctrl-Break, boot drive, true version
      switch (r.al()) {
        case 0x00:
        case 0x01:
          r.dl(0);
          return;
        case 0x05:
          if (dos.version.major < 4) {
            r.al(0xFF);
            return;
          }
          r.dl(dos.bootDrive);
          return;
        case 0x06:
          if (!dos.trueVersion) {
            r.al(0xFF);
            return;
          }
          r.bl(dos.trueVersion->major);
          r.bh(dos.trueVersion->minor);
          r.dl(dos.revision & 0x07);
          r.dh(dos.high ? 0x10 : 0);
          return;
        default:
          r.al(0xFF);
          return;
      }
    case 0x36: {  // free disk space
      const int drive = r.dl() == 0 ? dos.bootDrive : r.dl();
      const std::string root = std::string(1, static_cast<char>('A' + (drive > 0 ? drive - 1 : 0))) + ":\\";
      std::optional<DiskFreeSpace> space;
      if (drive >= 1 && drive <= 26 && (facts_.cds[drive - 1].flags & kCdsPhysical))
        space = files_.GetDiskFreeSpace(root);
      if (!space) {
        r.ax(0xFFFF);
        return;
      }
      r.ax(static_cast<uint16_t>(std::min<uint32_t>(space->sectorsPerCluster, 0xFFFF)));
      r.bx(static_cast<uint16_t>(std::min<uint32_t>(space->freeClusters, 0xFFFF)));
      r.cx(static_cast<uint16_t>(std::min<uint32_t>(space->bytesPerSector, 0xFFFF)));
      r.dx(static_cast<uint16_t>(std::min<uint32_t>(space->totalClusters, 0xFFFF)));
      return;
    }
    case 0x3D: {  // open a file: here, a character device
      char name[128] = {};
      size_t n = 0;
      while (n + 1 < sizeof name && mem.Read(r.ds(), static_cast<uint16_t>(r.dx() + n), name + n, 1) &&
             name[n] != '\0')
        ++n;
      name[n] = '\0';
      const int handle = OpenDevice(name);
      if (handle < 0) return Fail(r, kFileNotFound);
      r.carry(false);
      r.ax(static_cast<uint16_t>(handle));
      return;
    }
    case 0x3E:  // close a handle
      if (!CloseHandle(r.bx())) return Fail(r, kInvalidHandle);
      r.carry(false);
      return;
    case 0x44:
      return DeviceControl(r, mem);
    case 0x52:  // the list of lists
      r.es(dos.listOfLists.segment);
      r.bx(dos.listOfLists.offset);
      return;
    case 0x51:
    case 0x62:  // the current program segment prefix
      r.bx(currentPsp_);
      return;
    default:
      r.al(0);  // DOS answers an unknown function with AL = 0
      return;
  }
}

void Machine::DeviceControl(RegisterBlock& r, Addressing& mem) {
  switch (r.al()) {
    case 0x02: {  // read control data from a character device
      auto it = handles_.find(r.bx());
      if (it == handles_.end()) return Fail(r, kInvalidHandle);
      if (it->second != "PROTMAN$") return Fail(r, kInvalidFunction);
      return ProtocolManager(r, mem);
    }
    case 0x04: {  // read control data from a block device: a Stacker volume answers
      const int drive = r.bl();
      const bool stacker = drive >= 1 && drive <= 26 && facts_.cds[drive - 1].stackerHost &&
                           !facts_.stackerDriver.IsNull();
      if (!stacker) return Fail(r, kInvalidFunction);
      const uint8_t answer[4] = {'S', 'W', 0x01, 0x00};
      const size_t n = std::min<size_t>(r.cx(), sizeof answer);
      if (!mem.Write(r.ds(), r.dx(), answer, n)) return Fail(r, kInvalidFunction);
      r.carry(false);
      r.ax(static_cast<uint16_t>(n));
      return;
    }
    case 0x0D: {  // generic block device request
      if (r.cx() != 0x0860) return Fail(r, kInvalidFunction);  // only: get device parameters
      const int drive = r.bl() == 0 ? facts_.dos.bootDrive : r.bl();
      if (drive < 1 || drive > 26 || facts_.cds[drive - 1].flags == 0) return Fail(r, kInvalidDrive);
      const CdsDrive& cds = facts_.cds[drive - 1];
      std::array<uint16_t, 3> device{};
      if (drive <= 2 && facts_.disks.floppyType[drive - 1]) {
        const uint8_t type = facts_.disks.floppyType[drive - 1];
        device = {kFloppyDeviceTypes[type], 0, static_cast<uint16_t>(type == 1 ? 40 : 80)};
      } else if (cds.device && !(cds.flags & kCdsNetwork)) {
        device = *cds.device;
      } else {
        return Fail(r, kInvalidFunction);  // a network or unknown drive has no parameters
      }
      uint8_t block[7] = {};
      block[1] = static_cast<uint8_t>(device[0]);
      block[2] = static_cast<uint8_t>(device[1]);
      block[3] = static_cast<uint8_t>(device[1] >> 8);
      block[4] = static_cast<uint8_t>(device[2]);
      block[5] = static_cast<uint8_t>(device[2] >> 8);
      block[6] = device[0] == 5 ? 0xF8 : 0xF0;  // media descriptor
      if (!mem.Write(r.ds(), static_cast<uint16_t>(r.dx() + 1), block + 1, 6))
        return Fail(r, kInvalidFunction);
      r.carry(false);
      return;
    }
    case 0x51:
    case 0x52:  // the DR-DOS family's version
      if (!facts_.dos.drdos) return Fail(r, kInvalidFunction);
      r.carry(false);
      r.ax(*facts_.dos.drdos);
      return;
    default:
      return Fail(r, kInvalidFunction);
  }
}

// A request of the NDIS protocol manager (read control data from PROTMAN$): the request
// block at DS:DX, opcode at offset 0, status at offset 2.
void Machine::ProtocolManager(RegisterBlock& r, Addressing& mem) {
  uint8_t block[14] = {};
  if (r.cx() < sizeof block || !mem.Read(r.ds(), r.dx(), block, sizeof block))
    return Fail(r, kInvalidFunction);
  const uint16_t opcode = static_cast<uint16_t>(block[0] | block[1] << 8);
  uint16_t status = kNdisGeneralFailure;
  const NdisFacts* ndis = facts_.ndis ? &*facts_.ndis : nullptr;
  if (ndis && opcode == 9 && !ndis->chain.IsNull()) {  // the module chain
    const uint32_t p = ndis->chain.ToDword();
    for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<uint8_t>(p >> (8 * i));
    status = kNdisSuccess;
  } else if (ndis && opcode == 5 && !ndis->protocolIniDirectory.empty()) {  // PROTOCOL.INI
    const FarPointer buffer{static_cast<uint16_t>(block[4] | block[5] << 8),
                            static_cast<uint16_t>(block[6] | block[7] << 8)};
    const uint16_t size = static_cast<uint16_t>(block[12] | block[13] << 8);
    const std::string& path = ndis->protocolIniDirectory;
    if (path.size() + 1 > size) {
      status = kNdisBufferTooSmall;
    } else if (mem.Write(buffer.segment, buffer.offset, path.c_str(), path.size() + 1)) {
      status = kNdisSuccess;
    }
  }
  block[2] = static_cast<uint8_t>(status);
  block[3] = static_cast<uint8_t>(status >> 8);
  if (!mem.Write(r.ds(), r.dx(), block, sizeof block)) return Fail(r, kInvalidFunction);
  r.carry(false);
  r.ax(sizeof block);
}

void Machine::Int25(RegisterBlock& r, Addressing& mem) {
  // The Stacker driver answers its probe (AX = CDCDh) with its address at offset 4.
  bool stacker = false;
  for (const CdsDrive& d : facts_.cds) stacker = stacker || d.stackerHost;
  if (r.ax() == 0xCDCD && stacker && !facts_.stackerDriver.IsNull()) {
    uint8_t answer[8] = {0x5A, 0xA5, 0, 0};
    const uint32_t p = facts_.stackerDriver.ToDword();
    for (int i = 0; i < 4; ++i) answer[4 + i] = static_cast<uint8_t>(p >> (8 * i));
    if (mem.Write(r.ds(), r.bx(), answer, sizeof answer)) {
      r.carry(false);
      return;
    }
  }
  // No such drive (or no sectors to read here): "unknown unit".
  r.carry(true);
  r.ax(0x0101);
}

void Machine::Int2F(RegisterBlock& r) {
  switch (r.ax()) {
    case 0x1600:  // Windows enhanced mode installation check
      switch (facts_.windows.mode) {
        case WindowsMode::Enhanced:
          r.al(facts_.windows.version.major);
          r.ah(facts_.windows.version.minor);
          return;
        case WindowsMode::Old:
          r.al(0xFF);  // Windows/386 2.x
          return;
        default:
          r.al(0);
          return;
      }
    case 0x150B: {  // CD-ROM extension: drive check
      bool any = false;
      for (const CdsDrive& d : facts_.cds) any = any || d.cdrom;
      if (!any) return;
      r.bx(0xADAD);
      r.ax(r.cx() < 26 && facts_.cds[r.cx()].cdrom ? 0x5AD8 : 0);
      return;
    }
    case 0x4A11: {  // DoubleSpace
      bool any = false;
      for (const CdsDrive& d : facts_.cds) any = any || d.doublespaceHost;
      if (!any) return;
      if (r.bx() == 0) {  // installation check
        r.ax(0);
        r.bx(0x444D);
        return;
      }
      if (r.bx() != 1 || r.dl() >= 26) return;
      const CdsDrive& d = facts_.cds[r.dl()];
      r.ax(0);
      r.bl(d.doublespaceHost ? static_cast<uint8_t>(0x80 | (d.doublespaceHost - 'A')) : r.dl());
      return;
    }
    case 0x7A00:  // IPX
      if (!facts_.ipx) return;
      r.al(0xFF);
      r.es(0xF000);
      r.di(0xFF53);
      return;
    default:
      return;
  }
}

void Machine::Int5C(RegisterBlock& r, Addressing& mem) {
  if (!facts_.netbiosStatus) return;  // not loaded: the vector's IRET changes nothing
  uint8_t ncb[64] = {};
  if (!mem.Read(r.es(), r.bx(), ncb, sizeof ncb)) return;
  uint8_t code = 0x03;  // invalid command
  switch (ncb[0] & 0x7F) {
    case 0x32:  // reset
      code = 0;
      break;
    case 0x33: {  // adapter status
      Bytes status = *facts_.netbiosStatus;
      if (status.size() < 60) status.resize(60, 0);  // the fixed part; no names follow
      const uint16_t length = static_cast<uint16_t>(ncb[8] | ncb[9] << 8);
      const FarPointer buffer{static_cast<uint16_t>(ncb[4] | ncb[5] << 8),
                              static_cast<uint16_t>(ncb[6] | ncb[7] << 8)};
      const size_t n = std::min<size_t>(length, status.size());
      if (!mem.Write(buffer.segment, buffer.offset, status.data(), n)) {
        code = 0x07;  // bad buffer
        break;
      }
      ncb[8] = static_cast<uint8_t>(n);
      ncb[9] = static_cast<uint8_t>(n >> 8);
      code = n < status.size() ? 0x06 : 0x00;  // 06h: the answer was cut
      break;
    }
    default:
      break;
  }
  ncb[1] = code;
  ncb[49] = code;
  mem.Write(r.es(), r.bx(), ncb, sizeof ncb);
  r.al(code);
}

}  // namespace platform::dos
