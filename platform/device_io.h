// Device control: CreateFile on a device path ("\\.\vwin32", "\\.\PhysicalDrive0", an
// adapter's device) and DeviceIoControl, with the DOS device names the NDIS query defines.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

class Device {
 public:
  virtual ~Device() = default;
  // Returns true on success; `returned` receives the bytes written to `out`.
  virtual bool IoControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                         uint32_t& returned) = 0;
};

class DeviceIo {
 public:
  virtual ~DeviceIo() = default;
  // Null with the error when the device does not exist on this station.
  virtual std::unique_ptr<Device> OpenDevice(std::string_view path, long* error = nullptr) = 0;
  // QueryDosDevice: the target of a DOS device name, or the error (ERROR_FILE_NOT_FOUND).
  virtual long QueryDosDevice(std::string_view name, std::string& target) = 0;
  virtual bool DefineDosDevice(std::string_view name, std::string_view target) = 0;
  virtual bool RemoveDosDevice(std::string_view name, std::string_view target) = 0;
};

}  // namespace platform

namespace platform {

// Control codes of the devices the detectors open.
enum : uint32_t {
  VWIN32_DIOC_DOS_IOCTL = 1,                 // "\\.\vwin32": one DOS interrupt 21h call
  IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x00070000,  // "\\.\PhysicalDrive%d"
};

// The register block of VWIN32_DIOC_DOS_IOCTL, 28 bytes, in and out. There is no shared
// address space: a register that points at memory (EDX of the disk calls) holds the offset,
// within the in and out buffers, of the bytes it points at, which follow the block.
constexpr size_t kDiocRegistersSize = 28;
constexpr uint32_t kCarryFlag = 0x0001;
struct DiocRegisters {
  uint32_t ebx = 0, edx = 0, ecx = 0, eax = 0, edi = 0, esi = 0, flags = 0;
};
void PutDiocRegisters(const DiocRegisters& regs, std::span<uint8_t> out);
DiocRegisters GetDiocRegisters(std::span<const uint8_t> in);

}  // namespace platform
