// How the 16-bit agent reaches DOS, the BIOS and the drivers: real-mode interrupts through
// the DPMI host's simulate-real-mode-interrupt service, buffers in DOS memory, and
// real-mode memory read through a selector made for the bytes to be read.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos/registers.h"
#include "platform/win16.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

using platform::dos::FarPointer;
using platform::dos::RegisterBlock;

// The station's Windows 3.1 calls; null on a station that is not a Windows 3.1 one.
platform::Win16* Win16Of(platform::Station& station);

// Issues real-mode interrupt `number` with `regs` (interrupt 31h, function 0300h); false
// when there is no DOS machine or the host refuses.
bool RealModeInterrupt(platform::Station& station, uint8_t number, RegisterBlock& regs);

// Reads `n` bytes of real-mode memory at `at` through a selector over exactly those bytes;
// false when they cannot all be read.
bool ReadRealMemory(platform::Station& station, FarPointer at, void* out, size_t n);
// A zero-terminated text of real-mode memory, at most `max` characters; empty when the
// memory cannot be read.
std::string ReadRealText(platform::Station& station, FarPointer at, size_t max);
// A zero-terminated text at a protected-mode far pointer (selector:offset), at most `max`
// characters: what can be read of it.
std::string ReadFarText(platform::Station& station, FarPointer at, size_t max);

// A block of DOS memory, zeroed, freed when the object goes. Falsy when DOS memory is
// short.
class DosBuffer {
 public:
  DosBuffer(platform::Station& station, uint16_t bytes);
  ~DosBuffer();
  DosBuffer(const DosBuffer&) = delete;
  DosBuffer& operator=(const DosBuffer&) = delete;

  explicit operator bool() const { return selector_ != 0; }
  uint16_t Segment() const { return segment_; }  // real mode, offset 0
  bool Write(uint16_t offset, const void* data, size_t n);
  bool Read(uint16_t offset, void* out, size_t n) const;
  uint8_t Byte(uint16_t offset) const;
  uint16_t Word(uint16_t offset) const;

 private:
  platform::Win16* win16_;
  uint16_t segment_ = 0, selector_ = 0, size_ = 0;
};

// A block of the global heap (GlobalAlloc and GlobalLock), freed when the object goes.
class GlobalBuffer {
 public:
  GlobalBuffer(platform::Station& station, uint16_t bytes);
  ~GlobalBuffer();
  GlobalBuffer(const GlobalBuffer&) = delete;
  GlobalBuffer& operator=(const GlobalBuffer&) = delete;

  explicit operator bool() const { return selector_ != 0; }
  FarPointer Pointer() const { return {0, selector_}; }
  uint16_t Size() const { return size_; }
  bool Read(uint16_t offset, void* out, size_t n) const;
  // The far pointer stored at `offset` of the block (offset word, then selector word).
  FarPointer PointerAt(uint16_t offset) const;

 private:
  platform::Win16* win16_;
  uint16_t selector_ = 0, size_ = 0;
};

}  // namespace kvx::win16
