// The 32-bit address space of the running program as the station's libraries see it. A
// library whose requests carry pointers in 32-bit fields (a command block's buffer address,
// a callback) is handed the addresses at which the caller mapped that memory here, and finds
// the memory behind an address only within what was mapped: it cannot reach past the
// caller's buffer, nor anywhere the caller did not name.
#pragma once
#include <cstdint>

namespace platform {

using Callback32 = void (*)(uint32_t);

class AddressSpace {
 public:
  // The address of `size` bytes at `memory` (0 when no address is left). Each mapping gets
  // addresses of its own, apart from every other.
  static uint32_t Map(void* memory, uint32_t size);
  static uint32_t MapCallback(Callback32 callback);
  static void Unmap(uint32_t address);  // a mapping's own address; 0 is ignored
  // The memory of `size` bytes from `address` when they lie within one mapping; else null.
  static uint8_t* Find(uint32_t address, uint32_t size);
  static Callback32 FindCallback(uint32_t address);  // null when `address` is none
};

// A mapping for the life of the object.
class MappedMemory {
 public:
  MappedMemory(void* memory, uint32_t size) : address_(AddressSpace::Map(memory, size)) {}
  ~MappedMemory() { AddressSpace::Unmap(address_); }
  MappedMemory(const MappedMemory&) = delete;
  MappedMemory& operator=(const MappedMemory&) = delete;
  uint32_t address() const { return address_; }

 private:
  uint32_t address_;
};

}  // namespace platform
