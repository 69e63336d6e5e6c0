/*
 * Carries requests to DOS, the BIOS and real-mode memory through the station's Windows 3.1 calls,
 * and reports failure or empty text where that interface is absent. Real-mode memory is reached by
 * mapping a temporary selector, reading through it and freeing it. The two buffer classes instead
 * hold their block for the object's lifetime and check offsets against its size.
 */
#include "win16/real_mode.h"

#include <algorithm>
#include <vector>

#include "platform/dos/machine.h"
#include "platform/station.h"

namespace kvx::win16 {

platform::Win16* Win16Of(platform::Station& station) { return station.win16(); }

bool RealModeInterrupt(platform::Station& station, uint8_t number, RegisterBlock& regs) {
  platform::Win16* w = station.win16();
  return w && w->SimulateRealModeInterrupt(number, regs);
}

bool ReadRealMemory(platform::Station& station, FarPointer at, void* out, size_t n) {
  platform::Win16* w = station.win16();
  // One selector covers at most 64 KB, and a zero length is refused before anything is mapped.
  if (!w || n == 0 || n > 0x10000) return false;
  const uint16_t selector = w->MapRealMode(at.Linear(), static_cast<uint32_t>(n));
  if (!selector) return false;
  const bool ok = w->Read(FarPointer{0, selector}, out, n);
  w->FreeSelector(selector);
  return ok;
}

namespace {

// Reads a text through `read`, which fails past what is mapped: byte by byte up to the zero.
template <typename ReadByte>
std::string TextOf(size_t max, ReadByte read) {
  // The loop tests the length before it reads, so max characters may be returned without a zero
  // having been seen.
  std::string text;
  char c = 0;
  while (text.size() < max && read(text.size(), c) && c != '\0') text += c;
  return text;
}

}  // namespace

std::string ReadRealText(platform::Station& station, FarPointer at, size_t max) {
  platform::Win16* w = station.win16();
  if (!w || max == 0) return {};
  // The mapping stops at the end of the first megabyte.
  const uint32_t linear = at.Linear();
  if (linear >= platform::dos::kMemorySize) return {};
  // One byte beyond max is mapped for the zero, but not past the memory end or 64 KB: max 127 at
  // linear C0000h gives 128 bytes.
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(
      {uint64_t{max} + 1, uint64_t{platform::dos::kMemorySize - linear}, uint64_t{0x10000}}));
  const uint16_t selector = w->MapRealMode(linear, length);
  if (!selector) return {};
  std::string text = TextOf(max, [&](size_t i, char& c) {
    return w->Read(FarPointer{static_cast<uint16_t>(i), selector}, &c, 1);
  });
  w->FreeSelector(selector);
  return text;
}

std::string ReadFarText(platform::Station& station, FarPointer at, size_t max) {
  platform::Win16* w = station.win16();
  if (!w || at.IsNull()) return {};
  return TextOf(max, [&](size_t i, char& c) {
    // The sum is kept in 32 bits so that a text reaching the end of its segment stops there
    // instead of wrapping to offset 0.
    const uint32_t offset = at.offset + static_cast<uint32_t>(i);
    return offset <= 0xFFFF && w->Read(FarPointer{static_cast<uint16_t>(offset), at.segment}, &c, 1);
  });
}

DosBuffer::DosBuffer(platform::Station& station, uint16_t bytes) : win16_(station.win16()) {
  if (!win16_ || bytes == 0) return;
  const uint32_t block = win16_->GlobalDosAlloc(bytes);
  if (!block) return;
  // The high word is the real-mode segment for interrupt calls, the low word the selector for
  // access from here: 12340087h gives segment 1234h and selector 0087h.
  segment_ = static_cast<uint16_t>(block >> 16);
  selector_ = static_cast<uint16_t>(block);
  size_ = bytes;
  const std::vector<uint8_t> zeros(bytes, 0);
  win16_->Write(FarPointer{0, selector_}, zeros.data(), zeros.size());
}

DosBuffer::~DosBuffer() {
  if (selector_) win16_->GlobalDosFree(selector_);
}

bool DosBuffer::Write(uint16_t offset, const void* data, size_t n) {
  // The sum is not cut to 16 bits: offset 510 with n = 4 in a 512-byte block gives 514 and is
  // refused.
  return selector_ && offset + n <= size_ && win16_->Write(FarPointer{offset, selector_}, data, n);
}

bool DosBuffer::Read(uint16_t offset, void* out, size_t n) const {
  return selector_ && offset + n <= size_ && win16_->Read(FarPointer{offset, selector_}, out, n);
}

uint8_t DosBuffer::Byte(uint16_t offset) const {
  uint8_t b = 0;
  Read(offset, &b, 1);
  return b;
}

uint16_t DosBuffer::Word(uint16_t offset) const {
  // Preset to 0, so an offset out of range yields 0; bytes 4F 01 give 014Fh.
  uint8_t b[2] = {};
  Read(offset, b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

GlobalBuffer::GlobalBuffer(platform::Station& station, uint16_t bytes) : win16_(station.win16()) {
  if (!win16_ || bytes == 0) return;
  selector_ = win16_->GlobalAlloc(bytes);
  if (selector_) size_ = bytes;
}

GlobalBuffer::~GlobalBuffer() {
  if (selector_) win16_->GlobalFree(selector_);
}

bool GlobalBuffer::Read(uint16_t offset, void* out, size_t n) const {
  return selector_ && offset + n <= size_ && win16_->Read(FarPointer{offset, selector_}, out, n);
}

FarPointer GlobalBuffer::PointerAt(uint16_t offset) const {
  uint8_t b[4] = {};
  if (!selector_ || offset + 4u > size_ || !win16_->Read(FarPointer{offset, selector_}, b, 4)) return {};
  // The offset word is stored first: bytes 34 12 78 56 give 5678:1234.
  return FarPointer{static_cast<uint16_t>(b[0] | b[1] << 8), static_cast<uint16_t>(b[2] | b[3] << 8)};
}

}  // namespace kvx::win16
