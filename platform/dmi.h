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

// The command block, as the client fills it and the layer reads and answers it.
namespace dmi {

// Command codes.
enum : uint32_t {
  kDmiRegister = 0x100,
  kDmiUnregister = 0x101,
  kDmiListComponents = 0x201,
  kDmiListGroup = 0x204,
  kDmiListAttributes = 0x209,
  kDmiGetFirstRow = 0x305,
};

// Fields of the command block.
enum : size_t {
  kLevelCheckAt = 0,
  kCommandAt = 4,
  kLengthAt = 8,
  kHandleAt = 12,
  kCommandHandleAt = 16,
  kConfirmLengthAt = 28,
  kConfirmAt = 32,
  kRequestCountAt = 36,
  kConfirmCountAt = 40,
  kStatusAt = 44,
  kArgument1At = 64,
  kArgument2At = 68,
  kArgument3At = 72,
  kArgument5At = 80,
};

// Words of the block and the confirm buffer, little-endian.
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace dmi

class DmiLibrary : public Library {
 public:
  // 0 when the command was taken (its status and results follow, and the response callback
  // is called, from another thread, once it is done); else the code it was refused with.
  virtual uint32_t DmiInvoke(std::span<uint8_t, kDmiCommandBlockSize> block) = 0;
};

}  // namespace platform
