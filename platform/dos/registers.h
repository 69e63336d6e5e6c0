// The real-mode register block of the DPMI simulate-real-mode-interrupt service (interrupt
// 31h, function 0300h): 50 bytes, with byte, word and doubleword views of each register.
// Interrupt handlers of the machine take the same block, so what a caller sets is exactly
// what a handler reads.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::dos {

constexpr size_t kRegisterBlockSize = 50;
constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

class RegisterBlock {
 public:
  // Offsets of the DPMI real-mode call structure.
  enum : size_t {
    kEdi = 0, kEsi = 4, kEbp = 8, kEbx = 16, kEdx = 20, kEcx = 24, kEax = 28,
    kFlags = 32, kEs = 34, kDs = 36, kFs = 38, kGs = 40, kIp = 42, kCs = 44, kSp = 46, kSs = 48,
  };

  std::array<uint8_t, kRegisterBlockSize> bytes{};

  uint32_t Dword(size_t at) const {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  uint16_t Word(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
  void SetDword(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void SetWord(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }

#define KVX_REGISTER_VIEWS(e, x, h, l, at)                        \
  uint32_t e() const { return Dword(at); }                        \
  void e(uint32_t v) { SetDword(at, v); }                         \
  uint16_t x() const { return Word(at); }                         \
  void x(uint16_t v) { SetWord(at, v); }                          \
  uint8_t h() const { return bytes[(at) + 1]; }                   \
  void h(uint8_t v) { bytes[(at) + 1] = v; }                      \
  uint8_t l() const { return bytes[at]; }                         \
  void l(uint8_t v) { bytes[at] = v; }
  KVX_REGISTER_VIEWS(eax, ax, ah, al, kEax)
  KVX_REGISTER_VIEWS(ebx, bx, bh, bl, kEbx)
  KVX_REGISTER_VIEWS(ecx, cx, ch, cl, kEcx)
  KVX_REGISTER_VIEWS(edx, dx, dh, dl, kEdx)
#undef KVX_REGISTER_VIEWS

#define KVX_REGISTER_WORD(x, at)                 \
  uint16_t x() const { return Word(at); }        \
  void x(uint16_t v) { SetWord(at, v); }
  KVX_REGISTER_WORD(di, kEdi)
  KVX_REGISTER_WORD(si, kEsi)
  KVX_REGISTER_WORD(bp, kEbp)
  KVX_REGISTER_WORD(flags, kFlags)
  KVX_REGISTER_WORD(es, kEs)
  KVX_REGISTER_WORD(ds, kDs)
  KVX_REGISTER_WORD(fs, kFs)
  KVX_REGISTER_WORD(gs, kGs)
  KVX_REGISTER_WORD(sp, kSp)
  KVX_REGISTER_WORD(ss, kSs)
#undef KVX_REGISTER_WORD

  bool carry() const { return (flags() & kCarryFlag) != 0; }
  void carry(bool set) {
    flags(static_cast<uint16_t>(set ? flags() | kCarryFlag : flags() & ~kCarryFlag));
  }
};

// A far pointer as DOS keeps it in memory: the offset in the low word, the segment (or, in
// protected mode, the selector) in the high word.
struct FarPointer {
  uint16_t offset = 0;
  uint16_t segment = 0;

  bool IsNull() const { return offset == 0 && segment == 0; }
  uint32_t Linear() const { return (static_cast<uint32_t>(segment) << 4) + offset; }
  static FarPointer FromDword(uint32_t v) {
    return {static_cast<uint16_t>(v & 0xFFFF), static_cast<uint16_t>(v >> 16)};
  }
  uint32_t ToDword() const { return static_cast<uint32_t>(segment) << 16 | offset; }
  bool operator==(const FarPointer&) const = default;
};

}  // namespace platform::dos
