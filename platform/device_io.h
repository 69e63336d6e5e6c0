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
