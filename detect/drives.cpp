// The drives part: logical drives with their kinds and sizes, physical drives from the
// Windows 95 device parameters or the Windows NT drive geometry.
#include "detect/drives.h"

#include <cstring>

#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx {

namespace {

// Little-endian, put together byte by byte so that it works at odd offsets; the caller guarantees
// the bytes are there.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // The casts come before the shifts because p[3] promoted to int could be shifted into the sign
  // bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

const char* DriveDescription(uint32_t type) {
  switch (type) {
    case platform::DRIVE_REMOVABLE:
      return "Removable Drive";
    case platform::DRIVE_FIXED:
      return "Fixed";
    case platform::DRIVE_REMOTE:
      return "Remote";
    case platform::DRIVE_CDROM:
      return "CDROM Drive";
    case platform::DRIVE_RAMDISK:
      return "RAM Disk";
    default:
      return "Unknown Drive Type";
  }
}

}  // namespace

bool DosCall(platform::Station& station, platform::DiocRegisters& regs, std::span<uint8_t> memory) {
  std::unique_ptr<platform::Device> device = station.devices().OpenDevice("\\\\.\\vwin32");
  if (!device) return false;
  const size_t size = platform::kDiocRegistersSize + memory.size();
  std::vector<uint8_t> in(size), out(size);
  // EDX receives the block's offset within the request buffer, not an address in this process;
  // whatever the caller had put there is overwritten.
  if (!memory.empty()) regs.edx = static_cast<uint32_t>(platform::kDiocRegistersSize);
  // Carry goes in set, so a call that leaves the flags alone counts as failed: the last line
  // accepts only a cleared carry.
  regs.flags = platform::kCarryFlag;
  platform::PutDiocRegisters(regs, in);
  if (!memory.empty())
    std::memcpy(in.data() + platform::kDiocRegistersSize, memory.data(), memory.size());
  uint32_t returned = 0;
  bool ok = device->IoControl(platform::VWIN32_DIOC_DOS_IOCTL, in, out, returned);
  // A reply shorter than the register block has no flags to judge, so it is rejected before
  // anything is copied back.
  if (!ok || returned < platform::kDiocRegistersSize) return false;
  // Registers and memory are copied back before the carry is tested, so after a DOS error the
  // caller can still read the returned registers.
  regs = platform::GetDiocRegisters(out);
  if (!memory.empty())
    std::memcpy(memory.data(), out.data() + platform::kDiocRegistersSize, memory.size());
  return (regs.flags & platform::kCarryFlag) == 0;
}

bool GetDeviceParameters(platform::Station& station, int driveIndex, DeviceParameters& out) {
  uint8_t block[32] = {};
  platform::DiocRegisters regs;
  regs.eax = 0x440D;
  // DOS counts drives from 1 here, with 0 for the default drive: index 2 (C:) is sent as 3.
  regs.ebx = static_cast<uint32_t>(driveIndex + 1);
  regs.ecx = 0x0860;
  if (!DosCall(station, regs, block)) return false;
  // The block is packed, so fields such as the one at offset 7 are unaligned and cannot be read
  // through a wider pointer.
  out.cylinders = Get16(block + 4);
  out.bytesPerSector = Get16(block + 7);
  out.sectorsPerTrack = Get16(block + 20);
  out.heads = Get16(block + 22);
  out.totalSectors = Get32(block + 28);
  return true;
}

bool QuerySwapFile(platform::Station& station, std::string& path) {
  uint8_t buffer[256] = {};
  platform::DiocRegisters regs;
  regs.eax = 0x440D;
  regs.ecx = 0x086E;
  if (!DosCall(station, regs, buffer)) return false;
  // The limit of 255 keeps the read inside the buffer even if the reply has no terminator.
  path.assign(reinterpret_cast<const char*>(buffer),
              strnlen(reinterpret_cast<const char*>(buffer), 255));
  return true;
}

bool GetDriveGeometry(platform::Station& station, int driveNumber, DiskGeometry& out) {
  std::unique_ptr<platform::Device> device =
      station.devices().OpenDevice(Format("\\\\.\\PhysicalDrive%d", driveNumber));
  if (!device) return false;
  uint8_t block[24] = {};
  uint32_t returned = 0;
  if (!device->IoControl(platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, {}, block, returned))
    return false;
  // The cylinder count is a 64-bit integer, low half first. The high half is widened before the
  // shift, since shifting a 32-bit value by 32 is undefined.
  out.cylinders = Get32(block) | (static_cast<uint64_t>(Get32(block + 4)) << 32);
  out.mediaType = Get32(block + 8);
  out.tracksPerCylinder = Get32(block + 12);
  out.sectorsPerTrack = Get32(block + 16);
  out.bytesPerSector = Get32(block + 20);
  return true;
}

std::string SizeText(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three. In 1234567 that holds at i = 1 (6 left) and i = 4 (3 left). The i > 0 test keeps
    // 123456 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

DrivesPart::DrivesPart(platform::Station& station)
    : Part(21, "Logical Drives"), station_(station) {}

void DrivesPart::AddPhysical(const PhysicalDrive& drive) {
  // Records past the 32nd are dropped silently, whichever enumeration finds them.
  if (physical.size() < kMaxRecords) physical.push_back(drive);
}

void DrivesPart::EnumerateLogical() {
  platform::Files& files = station_.files();
  const bool nt = Hardware().IsWindowsNT != 0;
  for (const std::string& root : files.GetLogicalDriveStrings()) {
    if (root.empty()) continue;
    char letter = root[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    const uint32_t type = files.GetDriveType(root);

    // Outside Windows NT physical records come from drive letters, so two fixed volumes on one
    // disk give two records, and driveNumber is the letter's index (C: gives 2), not a disk
    // number. This runs before the logical record is built and does not affect it.
    if (type == platform::DRIVE_FIXED && !nt && letter >= 'A' && letter <= 'Z') {
      DeviceParameters p;
      if (GetDeviceParameters(station_, letter - 'A', p)) {
        LogMessage("drive %c: cyls = %d sectors = %lu, heads = %d", letter, p.cylinders,
                   p.totalSectors, p.heads);
        PhysicalDrive d;
        d.fixedFlag = 0x80;
        d.driveNumber = static_cast<uint8_t>(letter - 'A');
        d.sectorsPerTrack = p.sectorsPerTrack;
        d.heads = p.heads;
        d.cylinders = p.cylinders;
        // In 64 bits: a disk of 4 GiB or more would wrap in 32.
        d.sizeBytes = uint64_t{p.bytesPerSector} * p.totalSectors;
        AddPhysical(d);
      }
    }
    // Network drives get no logical record, and leaving here also spares a size query over the
    // network.
    if (type == platform::DRIVE_REMOTE) continue;

    LogicalDrive drive;
    drive.letter = letter;
    drive.description = DriveDescription(type);
    // Removable and CD-ROM drives are not queried, so an empty drive is not accessed; their sizes
    // stay 0.
    if (type != platform::DRIVE_REMOVABLE && type != platform::DRIVE_CDROM) {
      LogMessage("trying to find GetDiskFreeSpaceEx");
      bool measured = false;
      if (std::shared_ptr<platform::Library> kernel =
              station_.libraries().LoadLibrary("KERNEL32.DLL")) {
        // Early Windows 95 lacks this export, so its presence is tested before the call; without
        // it the cluster-based query below is used.
        if (kernel->HasExport("GetDiskFreeSpaceExA")) {
          LogMessage("found GetDiskFreeSpaceEx");
          // A failed query becomes zeros and still counts as measured: the fallback is for a
          // missing export or library, not for a drive that returns an error.
          platform::DiskFreeSpaceEx space =
              files.GetDiskFreeSpaceEx(root).value_or(platform::DiskFreeSpaceEx{});
          LogMessage("GetDiskFreeSpaceEx(drive %s): totalBytes = %I64u, totalFree = %I64u", root,
                     space.totalBytes, space.totalFreeBytes);
          drive.totalBytes = space.totalBytes;
          drive.freeBytes = space.totalFreeBytes;
          measured = true;
        } else {
          LogMessage("getprocaddress failed");
        }
      } else {
        LogMessage("loadlibrary kernel32 failed %d", platform::ERROR_MOD_NOT_FOUND);
      }
      if (!measured) {
        if (auto space = files.GetDiskFreeSpace(root)) {
          // Widened to 64 bits before multiplying: 512 bytes times 64 sectors is a 32,768-byte
          // cluster, and 200,000 of those are 6,553,600,000 bytes, more than 32 bits hold.
          const uint64_t cluster = uint64_t{space->bytesPerSector} * space->sectorsPerCluster;
          drive.freeBytes = space->freeClusters * cluster;
          drive.totalBytes = space->totalClusters * cluster;
        }
      }
    }
    if (logical.size() < kMaxRecords) logical.push_back(drive);
  }
}

void DrivesPart::EnumeratePhysicalNT() {
  if (!Hardware().IsWindowsNT) return;
  // Drive numbers 0 to 3 are probed. One that cannot be opened or queried is skipped instead of
  // ending the loop, so a gap in the numbering does not hide a later disk.
  for (int n = 0; n < 4; ++n) {
    DiskGeometry g;
    if (!GetDriveGeometry(station_, n, g)) continue;
    PhysicalDrive d;
    // Media type 12 is the one recorded as fixed; any other leaves the flag 0, which the report
    // and the inventory show as "Floppy".
    d.fixedFlag = g.mediaType == 12 ? 0x80 : 0;
    d.driveNumber = static_cast<uint8_t>(n);
    d.cylinders = static_cast<uint16_t>(g.cylinders & 0xFFFF);
    const uint32_t cylinderBytes = g.bytesPerSector * g.tracksPerCylinder * g.sectorsPerTrack;
    // Uses the full 64-bit cylinder count, not the 16-bit one kept in the record. With 512-byte
    // sectors, 255 tracks and 63 sectors a cylinder is 8,225,280 bytes, so 1,000 cylinders make
    // 8,225,280,000.
    d.sizeBytes = uint64_t{cylinderBytes} * g.cylinders;
    AddPhysical(d);
  }
}

int DrivesPart::Detect() {
  // Both enumerations append without clearing the lists, so a second Detect on the same object
  // would add the drives again.
  EnumerateLogical();
  EnumeratePhysicalNT();
  return 1;
}

int DrivesPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("Logical Drive Information:");
  for (const LogicalDrive& d : logical) {
    sink.AddLine("Logical Drive Letter.................%c:", d.letter);
    sink.AddLine("Description..........................%s", d.description);
    sink.AddLine("Free.................................%s", SizeText(d.freeBytes));
    sink.AddLine("Total................................%s", SizeText(d.totalBytes));
  }
  if (physical.empty()) return 1;
  sink.AddLine(" ");
  sink.AddLine("Physical Drive Information:");
  for (const PhysicalDrive& d : physical) {
    sink.AddLine("Physical Drive Type..................%s", d.fixedFlag ? "Fixed" : "Floppy");
    sink.AddLine("Drive Number.........................%d", d.driveNumber);
    if (!d.ideSerial.empty()) sink.AddLine("IDE Serial Number....................%s", d.ideSerial);
    sink.AddLine("Sectors Per Track....................%ld", d.sectorsPerTrack);
    sink.AddLine("Max Heads............................%d", d.heads);
    sink.AddLine("Max Cylinders........................%d", d.cylinders);
    sink.AddLine("CMOS Disk Type.......................%d", d.cmosType);
    if (d.sizeBytes) sink.AddLine("Physical Disk Size...................%s", SizeText(d.sizeBytes));
  }
  return 1;
}

int DrivesPart::Write(InventoryFile& file) {
  // The first value that cannot be written ends the routine with 0; values put before it are not
  // taken back.
  if (!file.IsOpen()) return 0;
  int instance = 0;
  for (const LogicalDrive& d : logical) {
    // Instances count from 1 and restart for the physical drives. The cap of kMaxRecords applied
    // while enumerating keeps them within a byte.
    const uint8_t i = static_cast<uint8_t>(++instance);
    if (!file.PutValue(21, i, 1, Format("%c:", d.letter))) return 0;
    if (!file.PutValue(21, i, 2, Format("%10I64u", d.freeBytes))) return 0;
    if (!file.PutValue(21, i, 3, Format("%10I64u", d.totalBytes))) return 0;
    if (!file.PutValue(21, i, 4, Format("%s", d.description))) return 0;
  }
  instance = 0;
  for (const PhysicalDrive& d : physical) {
    const uint8_t i = static_cast<uint8_t>(++instance);
    // Serial number and size are written only when known, so fields 6 and 8 may be absent from an
    // instance.
    if (!d.ideSerial.empty() && !file.PutValue(22, i, 6, d.ideSerial)) return 0;
    if (!file.PutValue(22, i, 1, Format("%d", d.driveNumber))) return 0;
    if (!file.PutValue(22, i, 2, Format("%lu", d.sectorsPerTrack))) return 0;
    if (!file.PutValue(22, i, 3, Format("%d", d.heads))) return 0;
    if (!file.PutValue(22, i, 4, Format("%d", d.cylinders))) return 0;
    if (!file.PutValue(22, i, 5, Format("%d", d.cmosType))) return 0;
    if (!file.PutValue(22, i, 7, d.fixedFlag ? "Fixed" : "Floppy")) return 0;
    if (d.sizeBytes && !file.PutValue(22, i, 8, Format("%10I64u", d.sizeBytes))) return 0;
  }
  return 1;
}

}  // namespace kvx
