// The drives part (id 21, physical drives under id 22), with the Windows 95 DOS-call routine
// through "\\.\vwin32" and the Windows NT drive-geometry query that other parts use too.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/part.h"
#include "platform/device_io.h"

namespace platform {
class Station;
}

namespace kvx {

// One interrupt 21h call. `memory` is what EDX points at: it travels behind the register
// block and comes back filled. True when the control call worked and the carry is clear.
bool DosCall(platform::Station& station, platform::DiocRegisters& regs, std::span<uint8_t> memory);

struct DeviceParameters {
  uint16_t cylinders = 0, bytesPerSector = 0, sectorsPerTrack = 0, heads = 0;
  uint32_t totalSectors = 0;
};
// Interrupt 21h 440Dh/0860h for drive index n (A: = 0).
bool GetDeviceParameters(platform::Station& station, int driveIndex, DeviceParameters& out);
// Interrupt 21h 440Dh/086Eh: the swap file's path.
bool QuerySwapFile(platform::Station& station, std::string& path);

struct DiskGeometry {
  uint64_t cylinders = 0;
  uint32_t mediaType = 0, tracksPerCylinder = 0, sectorsPerTrack = 0, bytesPerSector = 0;
};
// "\\.\PhysicalDrive%d" and the get-drive-geometry control.
bool GetDriveGeometry(platform::Station& station, int driveNumber, DiskGeometry& out);

// 1234567 -> "1,234,567".
std::string SizeText(uint64_t value);

struct LogicalDrive {
  char letter = 0;
  std::string description;
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
};

struct PhysicalDrive {
  uint8_t fixedFlag = 0;  // 0x80 for a fixed disk
  uint8_t driveNumber = 0;
  uint32_t sectorsPerTrack = 0;
  uint16_t heads = 0;
  uint16_t cylinders = 0;
  uint8_t cmosType = 0;
  uint64_t sizeBytes = 0;
  std::string ideSerial;
};

class DrivesPart : public Part {
 public:
  static constexpr size_t kMaxRecords = 32;

  explicit DrivesPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  std::vector<LogicalDrive> logical;
  std::vector<PhysicalDrive> physical;

 private:
  void EnumerateLogical();
  void EnumeratePhysicalNT();
  void AddPhysical(const PhysicalDrive& drive);
  platform::Station& station_;
};

}  // namespace kvx
