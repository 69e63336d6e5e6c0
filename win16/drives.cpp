/*
 * Lists the drive letters from the DOS drive table and the physical disks from the BIOS. Both
 * walks load registers, raise a real-mode interrupt and read back the registers or the memory it
 * filled. A letter that proves to be a fixed disk goes on to a size query and a test for two disk
 * compressors; the address of one compressor's driver is looked up once and kept. A hard disk also
 * passes through the CMOS bytes, the IDE ports and the BIOS extensions.
 */
#include "win16/drives.h"

#include <algorithm>
#include <cstring>

#include "detect/memory.h"
#include "detect/text.h"
#include "framework/debug_log.h"
#include "platform/station.h"
#include "win16/real_mode.h"

namespace kvx::win16 {
namespace {

constexpr size_t kDescriptionMax = 63;
constexpr uint32_t kIdePolls = 1000000;

// Joins four bytes low byte first, whatever their alignment: 78 56 34 12 gives 12345678h.
uint32_t Dword(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads `n` bytes at a real-mode linear address (up to FFFF:FFFF); an address past the first
// megabyte cannot be read, and does not wrap round to its start.
bool ReadLinear(platform::Station& station, uint32_t linear, void* out, size_t n) {
  if (linear >= 0x100000) return false;
  // The split keeps the offset below 16: 12345h becomes segment 1234h, offset 5.
  return ReadRealMemory(station, FarPointer{static_cast<uint16_t>(linear & 0xF), static_cast<uint16_t>(linear >> 4)},
                        out, n);
}

}  // namespace

const char* FloppyDescription(uint8_t biosType) {
  switch (biosType) {
    case 0: return "Floppy Unknown (CMOS Not Present)";
    case 1: return "Floppy 360 KB, 5.25\"";
    case 2: return "Floppy 1.2 MB, 5.25\"";
    case 3: return "Floppy 720 KB, 3.5\"";
    case 4: return "Floppy 1.44 MB, 3.5\"";
    case 5: return "Floppy 2.88 MB, 3.5\"";
    default: return "Floppy Unspecified";
  }
}

DrivesPart::DrivesPart(platform::Station& station) : kvx::DrivesPart(station), station_(station) {}

// The walks fill separate lists and do not depend on each other. The result is 1 even when neither
// finds a drive.
int DrivesPart::Detect() {
  CdsWalk();
  BiosWalk();
  return 1;
}

// A full list drops further drives silently. The sizes default to 0, and only FixedDisk passes
// real ones.
void DrivesPart::AddLogical(char letter, const char* description, uint32_t freeBytes, uint32_t totalBytes) {
  if (logical.size() >= kMaxRecords) return;
  LogicalDrive d;
  d.letter = letter;
  d.description = Cut(description, kDescriptionMax);
  d.freeBytes = freeBytes;
  d.totalBytes = totalBytes;
  logical.push_back(d);
}

// Classifies one letter at a time. A letter can yield several records, because JOIN and SUBST are
// noted before the drive itself is examined: flags 5000h on D: add "SUBSTed Drive" and then
// whatever the device query finds.
void DrivesPart::CdsWalk() {
  RegisterBlock v;
  v.ah(0x30);
  RealModeInterrupt(station_, 0x21, v);
  const uint8_t major = v.al(), minor = v.ah();
  if (major < 3) return;
  RegisterBlock r;
  r.ah(0x52);
  RealModeInterrupt(station_, 0x21, r);
  // DOS 3.0 keeps the table pointer and the drive count at 17h and 1Bh from ES:BX, later versions
  // at 16h and 21h.
  const bool dos30 = major == 3 && minor == 0;
  uint8_t pointer[4], lastDrive = 0;
  if (!ReadRealMemory(station_, FarPointer{static_cast<uint16_t>(r.bx() + (dos30 ? 0x17 : 0x16)), r.es()},
                      pointer, 4) ||
      !ReadRealMemory(station_, FarPointer{static_cast<uint16_t>(r.bx() + (dos30 ? 0x1B : 0x21)), r.es()},
                      &lastDrive, 1))
    return;
  const uint32_t cds = FarPointer::FromDword(Dword(pointer)).Linear();
  // Entries are 88 bytes long from DOS 4 on, so C: (i = 2) starts at 176 there and at 162 before.
  // A wrong size would misread every letter after A:.
  const uint32_t entrySize = major >= 4 ? 88 : 81;
  // No drive letter follows Z:.
  for (int i = 0; i < lastDrive && i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    // 45h bytes reach just past the flags word at 43h. The 67 bytes before it hold the path, and
    // strnlen stays within them if no null ends it.
    uint8_t entry[0x45];
    if (!ReadLinear(station_, cds + i * entrySize, entry, sizeof entry)) return;
    const std::string cwd(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 67));
    const uint16_t flags = static_cast<uint16_t>(entry[0x43] | entry[0x44] << 8);
    if (!cwd.empty()) LogMessage("IsNetDriveCDS: testing drive %c (cwd: %s)", letter, cwd);
    LogMessage("   flags = %04X", flags);
    if (flags == 0) continue;

    if (flags & 0x2000) AddLogical(letter, "JOINed Drive");
    if (flags & 0x1000) AddLogical(letter, "SUBSTed Drive");
    bool cdrom = (flags & 0x0080) != 0;
    if (!cdrom) {
      RegisterBlock c;
      c.ax(0x150B);
      // BX is cleared so that ADADh can come only from a CD-ROM extension that answered; AX then
      // tells whether the letter is one of its drives.
      c.bx(0);
      c.cx(static_cast<uint16_t>(i));
      RealModeInterrupt(station_, 0x2F, c);
      cdrom = c.bx() == 0xADAD && c.ax() != 0;
    }
    if (cdrom) AddLogical(letter, "CDROM Drive");
    // Only local physical drives go on: 4000h must be set and 8000h clear. A CD-ROM already has
    // its record.
    if (!(flags & 0x4000) || (flags & 0x8000) || cdrom) continue;

    // A: and B: are described by their BIOS drive type. If the BIOS reports an error, this step
    // adds no record.
    if (i < 2) {
      RegisterBlock p;
      p.ah(0x08);
      p.dl(static_cast<uint8_t>(i));
      RealModeInterrupt(station_, 0x13, p);
      if (!p.carry() && p.ah() == 0) AddLogical(letter, FloppyDescription(p.bl()));
      continue;
    }
    DosBuffer block(station_, 38);
    if (!block) return;  // no DOS memory: the walk ends here
    RegisterBlock d;
    d.ax(0x440D);
    // This call counts drives from 1 for A:, while the BIOS and CD-ROM calls above count from 0.
    d.bl(static_cast<uint8_t>(i + 1));
    d.ch(0x08);
    d.cl(0x60);
    d.ds(block.Segment());
    d.dx(0);
    RealModeInterrupt(station_, 0x21, d);
    const uint8_t deviceType = block.Byte(1);
    const uint16_t attributes = block.Word(2);
    LogMessage("drive %c: device type = %d, removable = %d, cyls = %d", letter, deviceType, attributes,
               block.Word(4));
    if (d.carry()) continue;
    switch (deviceType) {
      case 5:
        // Type 5 covers both kinds of disk: an attribute word of exactly 2 is taken as removable,
        // and any other value goes to the fixed disk path.
        if (attributes == 2)
          AddLogical(letter, "Removable Drive");
        else
          FixedDisk(i);
        break;
      case 6:
        AddLogical(letter, "Tape Drive");
        break;
      case 8:
        AddLogical(letter, "Optical Drive");
        break;
      default:
        AddLogical(letter, "Unknown Drive Type");
        break;
    }
  }
}

void DrivesPart::FixedDisk(int drive) {
  const char letter = static_cast<char>('A' + drive);
  RegisterBlock f;
  f.ah(0x36);
  f.dl(static_cast<uint8_t>(drive + 1));
  RealModeInterrupt(station_, 0x21, f);
  // Both sizes stay 0 when DOS does not know the drive, but the record is still added.
  uint32_t totalBytes = 0, freeBytes = 0;
  if (f.ax() != 0xFFFF) {  // FFFFh: DOS has no such drive
    // Bytes per sector (CX) times clusters (DX in all, BX free) times sectors per cluster (AX), in
    // 32 bits. CX = 512, AX = 4, DX = 50000 and BX = 10000 give 102,400,000 bytes, 20,480,000 of
    // them free.
    totalBytes = uint32_t{f.cx()} * f.dx() * f.ax();
    freeBytes = uint32_t{f.cx()} * f.bx() * f.ax();
  }
  RegisterBlock s;
  // AX keeps 4A11h when there is no Win16 layer to raise the interrupt, so the test for 0 below
  // then fails as it should.
  s.ax(0x4A11);
  s.bx(1);
  s.dl(static_cast<uint8_t>(drive));
  // The DoubleSpace drive map, like the Stacker calls, is the program's own interrupt.
  if (platform::Win16* w = Win16Of(station_)) w->Interrupt(0x2F, s);
  char host = 0;
  std::string description;
  // Bit 7 of BL marks a compressed drive and the low seven bits number its host from 0: 87h gives
  // host H:. Stacker is tried only when this test fails.
  if (s.ax() == 0 && (s.bl() & 0x80))
    description = Format("Compressed Drive: DoubleSpace - Host Drive %c:", 'A' + (s.bl() & 0x7F));
  else if (StackerCompressed(drive, host))
    description = Format("Compressed Drive: Stacker - Host Drive %c:", host);
  else
    description = "Fixed Disk Drive";
  AddLogical(letter, description.c_str(), freeBytes, totalBytes);
}

// Sets `host` only when it returns true.
bool DrivesPart::StackerCompressed(int drive, char& host) {
  platform::Win16* w = Win16Of(station_);
  if (!w) return false;
  // The probe runs once per object, whether or not it finds a driver. Later drives reuse
  // stackerDriver, which stays null when none answered.
  if (!stackerProbed) {
    // An absolute disk read that the Stacker driver answers with its own address.
    GlobalBuffer buffer(station_, 1024);
    if (buffer) {
      RegisterBlock r;
      r.ax(0xCDCD);
      r.cx(1);
      r.dx(0);
      r.ds(buffer.Pointer().segment);
      r.bx(0);
      w->Interrupt(0x25, r);  // the flags it leaves on the stack are dropped with it
      uint8_t p[4] = {};
      if (r.ax() == 0xCDCD && buffer.Read(4, p, 4)) stackerDriver = FarPointer::FromDword(Dword(p));
    }
    stackerProbed = 1;
  }
  if (stackerDriver.IsNull()) return false;
  GlobalBuffer area(station_, 4);
  if (!area) return false;
  RegisterBlock c;
  c.ax(0x4404);
  c.bl(static_cast<uint8_t>(drive + 1));
  c.cx(4);
  c.ds(area.Pointer().segment);
  c.dx(0);
  w->Interrupt(0x21, c);
  uint8_t data[4] = {};
  area.Read(0, data, 4);
  if (Dword(data) == 0) return false;
  uint8_t index = 0;
  // From offset 56h the driver holds one byte per drive, the host's number counted from 0. For D:
  // (3) the byte is at 59h, and a 2 there gives host C:.
  if (!ReadLinear(station_, stackerDriver.Linear() + 0x56 + static_cast<uint32_t>(drive), &index, 1)) return false;
  host = static_cast<char>('A' + index);
  return true;
}

// Polls by count, not by time, at most 999,999 times. The status must match exactly, so one extra
// bit set keeps it waiting.
bool DrivesPart::WaitStatus(uint8_t status) {
  platform::Ports& ports = station_.ports();
  for (uint32_t left = kIdePolls; --left != 0;)
    if (ports.In(0x1F7) == status) return true;
  return false;
}

bool DrivesPart::IdeIdentify(int disk, std::string& serial) {
  RegisterBlock w;
  w.ax(0x1600);
  RealModeInterrupt(station_, 0x2F, w);
  if (w.al() != 0) {
    LogMessage("IDE drive identify skipped (running under windows)");
    return false;
  }
  LogMessage("performing IDE Drive Identification for physical drive %d", disk);
  if (!WaitStatus(0x50)) {
    LogMessage("timeout waiting for controller not busy");
    return false;
  }
  platform::Ports& ports = station_.ports();
  // The disk is selected before the command is sent, because the identify command goes to the
  // selected disk.
  ports.Out(0x1F6, disk == 0 ? 0xA0 : 0xB0);
  ports.Out(0x1F7, 0xEC);
  if (!WaitStatus(0x58)) {
    LogMessage("timeout waiting for data ready");
    return false;
  }
  uint8_t data[512];
  for (int i = 0; i < 256; ++i) {
    const uint16_t word = ports.InWord(0x1F0);
    // Identify text is packed high byte first in each word. Stored the other way round, every pair
    // of serial characters would be swapped.
    data[2 * i] = static_cast<uint8_t>(word >> 8);
    data[2 * i + 1] = static_cast<uint8_t>(word);
  }
  const char* text = reinterpret_cast<const char*>(data + 20);
  serial.assign(text, strnlen(text, 20));
  return true;
}

void DrivesPart::BiosWalk() {
  // k = 0 and 1 are floppies with BIOS numbers 0 and 1; k = 2 and 3 are hard disks 80h and 81h.
  for (int k = 0; k < 4; ++k) {
    const bool fixed = k >= 2;
    const uint8_t number = static_cast<uint8_t>(fixed ? k - 2 : k);
    const uint8_t biosDrive = static_cast<uint8_t>(fixed ? 0x80 + number : number);
    RegisterBlock p;
    p.ah(0x08);
    p.dl(biosDrive);
    RealModeInterrupt(station_, 0x13, p);
    // DL returns how many drives of this kind exist, so with DL = 1 drive number 1 is skipped.
    if (p.carry() || p.ah() != 0 || number >= p.dl()) continue;
    LogMessage("DrivesGetPhys: number of disks present = %d", p.dl());
    PhysicalDrive d;
    d.fixedFlag = fixed ? 0x80 : 0;
    d.driveNumber = number;
    const uint8_t cl = p.cl(), dh = p.dh();
    // CH holds the low eight bits of the highest cylinder number, two bits of CL and two of DH
    // extend it, and the 1 turns it into a count. CH = FFh, CL = FFh and DH = 0Fh give 255 + 256 +
    // 512 + 1 = 1024 cylinders, with 63 sectors and 16 heads.
    d.cylinders = static_cast<uint16_t>(p.ch() + 256 * ((cl >> 6) & 1) + 512 * ((cl >> 7) & 1) +
                                        1024 * ((dh >> 6) & 1) + 2048 * ((dh >> 7) & 1) + 1);
    d.sectorsPerTrack = cl & 0x3F;
    d.heads = static_cast<uint16_t>((dh & 0x3F) + 1);
    if (fixed) {
      const uint8_t types = ReadCmosByte(station_, 0x12);
      // One CMOS byte holds both types, the first disk's in the high half. The value 15 refers to
      // a byte of its own: F2h sends disk 0 to byte 19h and gives disk 1 type 2.
      uint8_t type = number == 0 ? types >> 4 : types & 0x0F;
      if (type == 15) type = ReadCmosByte(station_, number == 0 ? 0x19 : 0x1A);
      d.cmosType = type;
      std::string serial;
      // A failed identification costs only the serial number; the record is still kept.
      if (IdeIdentify(number, serial)) d.ideSerial = serial;
      LogMessage("checking int 13 extensions for disk %d", number);
      RegisterBlock x;
      x.ah(0x41);
      x.bx(0x55AA);
      x.dl(biosDrive);
      RealModeInterrupt(station_, 0x13, x);
      // The extensions count as present only when the BIOS has turned the signature 55AAh into
      // AA55h.
      if (x.carry() || x.bx() != 0xAA55) {
        LogMessage("no BIOS extensions");
      } else {
        DosBuffer block(station_, 26);
        if (!block) continue;  // no DOS memory: no record of this drive
        // The first word must hold the block's size before the call, as it tells the BIOS how much
        // it may fill.
        const uint8_t size[2] = {26, 0};
        block.Write(0, size, 2);
        RegisterBlock e;
        e.ah(0x48);
        e.dl(biosDrive);
        e.ds(block.Segment());
        e.si(0);
        RealModeInterrupt(station_, 0x13, e);
        if (!e.carry() && e.ah() == 0) {
          uint8_t b[26] = {};
          block.Read(0, b, sizeof b);
          const uint32_t low = Dword(b + 16), high = Dword(b + 20);
          LogMessage(" num cyls = %lu", Dword(b + 4));
          LogMessage(" num heads = %lu", Dword(b + 8));
          LogMessage(" num sectors = %lu", Dword(b + 12));
          LogMessage(" tot sectorsH = %lu", high);
          LogMessage(" tot sectorsL = %lu", low);
          if (high != 0)
            LogMessage("total sectors = %ld%8.8ld", high, low);
          else
            LogMessage("total sectors = %ld", low);
          const uint16_t bytesPerSector = static_cast<uint16_t>(b[24] | b[25] << 8);
          LogMessage(" bytes/sector = %u", bytesPerSector);
          // The size comes from the low half of the sector count, in 32 bits: 1,000,000 sectors of
          // 512 bytes give 512,000,000.
          d.sizeBytes = uint32_t{bytesPerSector} * low;
        }
      }
    }
    LogMessage("DrivesGetPhys: saving data for %s disk %d", fixed ? "fixed" : "floppy", number);
    if (physical.size() < kMaxRecords) physical.push_back(d);
  }
}

}  // namespace kvx::win16
