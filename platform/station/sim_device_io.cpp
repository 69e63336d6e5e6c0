// Device control of a simulated station: "\\.\vwin32" on Windows 95 (interrupt 21h function
// 440Dh, get device parameters 0860h and the swap file 086Eh, from [drives]) and
// "\\.\PhysicalDrive%d" on Windows NT ([drives] physicalN). Other device names and the DOS
// device names go to the station's DOS devices.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/crt.h"
#include "platform/station/sim_dos_devices.h"
#include "platform/station/sim_services.h"

namespace platform {
namespace {

// Answers device control calls from drive facts that MakeSimDeviceIo reads out of the ini once.
// They move into SimDeviceIo, whose OpenDevice picks a device by the platform flag and the
// upper-cased path. The Windows 95 device edits a register block in the output buffer and reports
// DOS failures through the carry flag, while the NT device writes one fixed geometry record. The
// first borrows the facts by reference, so the SimDeviceIo must outlive it; the second holds its
// own copy.
struct Geometry {  // device parameters of a fixed drive
  uint16_t cylinders = 0, heads = 0, sectorsPerTrack = 0, bytesPerSector = 512;
  uint32_t totalSectors = 0;
  bool given = false;  // bytes per sector alone belongs to the cluster call
};

struct PhysicalDisk {
  uint32_t mediaType = 0;
  uint64_t cylinders = 0;
  uint32_t tracksPerCylinder = 0, sectorsPerTrack = 0, bytesPerSector = 0;
};

// Geometry is keyed by upper-case drive letter, physical disks by their number from 0 to 99. An
// absent swapFile makes the swap file call fail, whereas an empty one is answered with an empty
// string.
struct DriveFacts {
  std::map<char, Geometry> geometry;
  std::optional<std::string> swapFile;
  std::map<int, PhysicalDisk> physical;
};

// Writes low byte first, one byte at a time, so `at` may be odd, as it is for the packed fields at
// 7 and 15. The caller guarantees the room.
void Put16(std::span<uint8_t> out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::span<uint8_t> out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class Vwin32Device : public Device {
 public:
  explicit Vwin32Device(const DriveFacts& facts) : facts_(facts) {}

  // False means the control call itself was refused. A DOS function that fails still returns true,
  // with carry set and the error code in AX.
  bool IoControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                 uint32_t& returned) override {
    returned = 0;
    if (code != VWIN32_DIOC_DOS_IOCTL || in.size() < kDiocRegistersSize || out.size() < in.size())
      return false;
    // The whole input is copied first, so bytes that the function leaves alone come back
    // unchanged.
    std::memcpy(out.data(), in.data(), in.size());
    DiocRegisters regs = GetDiocRegisters(in);
    // The view is cut to the input's size, so nothing is written beyond the byte count reported as
    // returned.
    bool ok = Interrupt21(regs, out.subspan(0, in.size()));
    if (ok) {
      regs.flags &= ~kCarryFlag;
    } else {
      regs.flags |= kCarryFlag;
      // Only AX is replaced: 0x0000440D becomes 0x00000001, and the upper half of EAX is kept.
      regs.eax = (regs.eax & 0xFFFF0000u) | 0x0001;  // invalid function
    }
    PutDiocRegisters(regs, out);
    returned = static_cast<uint32_t>(in.size());
    return true;
  }

 private:
  // The bytes EDX points at, or empty when the buffers do not hold `size` of them there.
  static std::span<uint8_t> Pointed(const DiocRegisters& regs, std::span<uint8_t> out,
                                    size_t size) {
    // EDX is an offset into the buffer. It may not fall inside the registers, which are written
    // back last and would overwrite the data. Testing it against the size first keeps the
    // subtraction from wrapping: with 100 bytes and EDX 80, 20 remain, so a request for 32 gets an
    // empty span.
    if (regs.edx < kDiocRegistersSize || regs.edx > out.size() || out.size() - regs.edx < size)
      return {};
    return out.subspan(regs.edx, size);
  }

  bool Interrupt21(const DiocRegisters& regs, std::span<uint8_t> out) {
    if ((regs.eax & 0xFFFF) != 0x440D) return false;  // only generic IOCTL for block devices
    switch (regs.ecx & 0xFFFF) {
      case 0x0860: {  // get device parameters, BL = drive (1 = A:)
        uint32_t drive = regs.ebx & 0xFF;
        if (drive < 1 || drive > 26) return false;
        // BL 3 gives 'A' + 3 - 1 = 'C', matching the upper-cased key letters.
        auto it = facts_.geometry.find(static_cast<char>('A' + drive - 1));
        if (it == facts_.geometry.end() || !it->second.given) return false;
        std::span<uint8_t> block = Pointed(regs, out, 32);
        if (block.empty()) return false;
        const Geometry& g = it->second;
        // Clears the caller's bytes that were copied in, so every field not set below reads as
        // zero.
        std::memset(block.data(), 0, block.size());
        block[1] = 5;  // fixed disk
        Put16(block, 4, g.cylinders);
        Put16(block, 7, g.bytesPerSector);
        // A total above 65535 leaves this 16-bit field zero and appears only in the 32-bit field
        // at 28.
        if (g.totalSectors <= 0xFFFF) Put16(block, 15, g.totalSectors);
        Put16(block, 20, g.sectorsPerTrack);
        Put16(block, 22, g.heads);
        Put32(block, 28, g.totalSectors);
        return true;
      }
      case 0x086E: {  // the swap file's path
        if (!facts_.swapFile) return false;
        // One byte is enough to go on, because the terminator must fit but a long path may be cut.
        std::span<uint8_t> buffer = Pointed(regs, out, 1);
        if (buffer.empty()) return false;
        // At least one byte is certain here, so size() - 1 cannot wrap. With 256 bytes or more of
        // room, a 300-character path is cut to 255 characters plus the terminator.
        buffer = out.subspan(regs.edx, std::min<size_t>(out.size() - regs.edx, 256));
        size_t n = std::min(facts_.swapFile->size(), buffer.size() - 1);
        std::memcpy(buffer.data(), facts_.swapFile->data(), n);
        buffer[n] = 0;
        return true;
      }
      default:
        return false;
    }
  }

  const DriveFacts& facts_;
};

class PhysicalDriveDevice : public Device {
 public:
  explicit PhysicalDriveDevice(PhysicalDisk disk) : disk_(disk) {}

  bool IoControl(uint32_t code, std::span<const uint8_t>, std::span<uint8_t> out,
                 uint32_t& returned) override {
    returned = 0;
    if (code != IOCTL_DISK_GET_DRIVE_GEOMETRY || out.size() < 24) return false;
    // The 64-bit cylinder count goes out as low half, then high half: 0x100000002 is stored as 2,
    // then 1.
    Put32(out, 0, static_cast<uint32_t>(disk_.cylinders));
    Put32(out, 4, static_cast<uint32_t>(disk_.cylinders >> 32));
    Put32(out, 8, disk_.mediaType);
    Put32(out, 12, disk_.tracksPerCylinder);
    Put32(out, 16, disk_.sectorsPerTrack);
    Put32(out, 20, disk_.bytesPerSector);
    returned = 24;
    return true;
  }

 private:
  PhysicalDisk disk_;
};

class SimDeviceIo : public DeviceIo {
 public:
  SimDeviceIo(bool windowsNT, DriveFacts facts, std::unique_ptr<SimDosDevices> dos)
      : windowsNT_(windowsNT), facts_(std::move(facts)), dos_(std::move(dos)) {}

  std::unique_ptr<Device> OpenDevice(std::string_view path, long* error) override {
    std::string upper = crt::ToUpper(std::string(path));
    if (!windowsNT_ && upper == "\\\\.\\VWIN32") return std::make_unique<Vwin32Device>(facts_);
    constexpr std::string_view kPhysical = "\\\\.\\PHYSICALDRIVE";
    if (windowsNT_ && upper.starts_with(kPhysical)) {
      std::string number = upper.substr(kPhysical.size());
      char* end = nullptr;
      long n = std::strtol(number.c_str(), &end, 10);
      // The rest of the name must parse to its end, so a bare prefix or trailing letters match no
      // disk.
      if (!number.empty() && *end == '\0' && number[0] != '-' && number[0] != '+') {
        auto it = facts_.physical.find(static_cast<int>(n));
        if (it != facts_.physical.end()) return std::make_unique<PhysicalDriveDevice>(it->second);
      }
      // On NT a path with this prefix ends here and is not offered to the DOS devices.
      if (error) *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    // The path is passed on with its original case, not the upper-cased copy.
    if (dos_) return dos_->Open(path, error);
    if (error) *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  long QueryDosDevice(std::string_view name, std::string& target) override {
    return dos_ ? dos_->Query(name, target) : ERROR_FILE_NOT_FOUND;
  }
  bool DefineDosDevice(std::string_view name, std::string_view target) override {
    return dos_ && dos_->Define(name, target);
  }
  bool RemoveDosDevice(std::string_view name, std::string_view target) override {
    return dos_ && dos_->Remove(name, target);
  }

 private:
  bool windowsNT_;
  DriveFacts facts_;
  std::unique_ptr<SimDosDevices> dos_;
};

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would reject
  // a good number. Base 0 also takes hexadecimal and octal: "0x3F" is 63 and "010" is 8.
  errno = 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || n > max) return false;
  out = n;
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A station without [drives] is valid and leaves the facts empty. On failure the facts may be
// partly filled, and the caller drops them.
bool ReadDriveFacts(const IniFile& ini, DriveFacts& facts, std::string& error) {
  const IniSection* section = ini.Section("drives");
  if (!section) return true;
  for (size_t i = 0; i < section->entries.size(); ++i) {
    const std::string key = crt::ToUpper(section->entries[i].first);
    const std::string& value = section->entries[i].second;
    auto fail = [&](const char* what) {
      error = ini.Where("drives", section->entries[i].first) + ": [drives] " +
              section->entries[i].first + " " + what;
      return false;
    };
    if (key == "SWAPFILE") {
      facts.swapFile = value;
      section->Accept(i);
    } else if (key.starts_with("PHYSICAL")) {
      section->Accept(i);
      uint64_t n = 0;
      if (!ParseNumber(key.substr(8), 99, n)) return fail("expects physical0 to physical99");
      std::vector<std::string> parts;
      size_t start = 0;
      // Empty fields are kept, so "1,,3" gives three parts and a trailing comma adds an empty one.
      // The count or ParseNumber then rejects them.
      for (;;) {
        size_t comma = value.find(',', start);
        parts.push_back(
            Trim(value.substr(start, comma == std::string::npos ? comma : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      uint64_t f[5] = {};
      if (parts.size() != 5) return fail("expects five numbers");
      // The order is media type, cylinders, tracks per cylinder, sectors per track, bytes per
      // sector. Cylinders may take 40 bits, the others 32.
      for (size_t k = 0; k < 5; ++k)
        if (!ParseNumber(parts[k], k == 1 ? 0xFFFFFFFFFFull : 0xFFFFFFFFull, f[k]))
          return fail("expects five numbers");
      facts.physical[static_cast<int>(n)] =
          PhysicalDisk{static_cast<uint32_t>(f[0]), f[1], static_cast<uint32_t>(f[2]),
                       static_cast<uint32_t>(f[3]), static_cast<uint32_t>(f[4])};
    } else if (key.size() > 2 && key[1] == '.' && key[0] >= 'A' && key[0] <= 'Z') {
      std::string field = key.substr(2);
      uint64_t n = 0;
      // The limit matches the width of the target field, so the narrowing casts below lose
      // nothing.
      uint64_t max = field == "TOTAL_SECTORS" ? 0xFFFFFFFFull : 0xFFFFull;
      bool geometryKey = field == "CYLINDERS" || field == "HEADS" || field == "SECTORS_PER_TRACK" ||
                         field == "BYTES_PER_SECTOR" || field == "TOTAL_SECTORS";
      if (!geometryKey) continue;  // sizes belong to the drive service
      if (!ParseNumber(value, max, n)) return fail("expects a number");
      section->Accept(i);
      // Creates the drive on its first key; later keys such as C.HEADS and C.CYLINDERS fill the
      // same entry in any order.
      Geometry& g = facts.geometry[key[0]];
      if (field != "BYTES_PER_SECTOR") g.given = true;
      if (field == "CYLINDERS") g.cylinders = static_cast<uint16_t>(n);
      if (field == "HEADS") g.heads = static_cast<uint16_t>(n);
      if (field == "SECTORS_PER_TRACK") g.sectorsPerTrack = static_cast<uint16_t>(n);
      if (field == "BYTES_PER_SECTOR") g.bytesPerSector = static_cast<uint16_t>(n);
      if (field == "TOTAL_SECTORS") g.totalSectors = static_cast<uint32_t>(n);
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<DeviceIo> MakeSimDeviceIo(const SimContext& ctx, std::string& error) {
  DriveFacts facts;
  if (!ReadDriveFacts(ctx.ini, facts, error)) return nullptr;
  auto platformName = ctx.ini.Get("station", "platform");
  // A missing platform, or any value other than WINNT in either case, selects the Windows 95
  // behaviour.
  bool windowsNT = platformName && crt::ToUpper(*platformName) == "WINNT";
  std::unique_ptr<SimDosDevices> dos = SimDosDevices::Make(ctx, error);
  if (!dos) return nullptr;
  return std::make_unique<SimDeviceIo>(windowsNT, std::move(facts), std::move(dos));
}

}  // namespace platform
