// DMIAPI32.DLL (and the 16-bit DMIAPI.DLL): the DMI service layer, one exported entry point.
//   DmiInvoke   real: takes a 512-byte command block; fills the confirm buffer that the block
//               names (by its 32-bit address, platform/address_space.h) and answers through
//               the response callback given at registration.
// The block and the confirm buffer are bytes, little-endian, at the offsets of the DMI
// command format; docs/station-format.md lists what the station's service layer answers.
#pragma once
#include <cstdint>
#include <span>

#include "platform/libraries.h"

namespace platform {

constexpr size_t kDmiCommandBlockSize = 512;
// The level check that begins every command block: "11MD" for DMIAPI32.DLL, "1IMD" for the
// 16-bit DMIAPI.DLL.
constexpr uint32_t kDmiLevelCheck32 = 0x444D3131;
constexpr uint32_t kDmiLevelCheck16 = 0x444D4931;

class DmiLibrary : public Library {
 public:
  // 0 when the command was taken (its status and results follow, and the response callback
  // is called, from another thread, once it is done); else the code it was refused with.
  virtual uint32_t DmiInvoke(std::span<uint8_t, kDmiCommandBlockSize> block) = 0;
};

}  // namespace platform
