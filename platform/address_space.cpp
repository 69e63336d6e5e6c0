#include "platform/address_space.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

// Programs start at 4 MB, as 32-bit Windows programs do; a page stays free after each
// mapping so that no address of one mapping is next to another's.
constexpr uint64_t kFirstAddress = 0x00400000;
constexpr uint64_t kEnd = 0x80000000;  // the user half of the address space
constexpr uint64_t kPage = 0x1000;

struct Mapping {
  uint8_t* memory = nullptr;
  uint32_t size = 0;
  Callback32 callback = nullptr;
  uint64_t reserved = 0;  // bytes of addresses taken, the free page included
};

struct Space {
  std::mutex mutex;
  std::map<uint32_t, Mapping> mappings;  // by start address

  // The first gap that holds the mapping, so freed addresses are taken again.
  uint32_t Add(Mapping m) {
    std::lock_guard<std::mutex> lock(mutex);
    m.reserved = ((static_cast<uint64_t>(m.size) + kPage - 1) / kPage + 1) * kPage;
    uint64_t candidate = kFirstAddress;
    for (const auto& [start, other] : mappings) {
      if (candidate + m.reserved <= start) break;
      candidate = start + other.reserved;
    }
    if (candidate + m.reserved > kEnd) return 0;
    const uint32_t address = static_cast<uint32_t>(candidate);
    mappings[address] = m;
    return address;
  }
};

Space& TheSpace() {
  static Space space;
  return space;
}

}  // namespace

uint32_t AddressSpace::Map(void* memory, uint32_t size) {
  if (!memory) return 0;
  return TheSpace().Add({static_cast<uint8_t*>(memory), size, nullptr, 0});
}

uint32_t AddressSpace::MapCallback(Callback32 callback) {
  if (!callback) return 0;
  return TheSpace().Add({nullptr, 1, callback, 0});
}

void AddressSpace::Unmap(uint32_t address) {
  if (address == 0) return;
  Space& space = TheSpace();
  std::lock_guard<std::mutex> lock(space.mutex);
  space.mappings.erase(address);
}

uint8_t* AddressSpace::Find(uint32_t address, uint32_t size) {
  Space& space = TheSpace();
  std::lock_guard<std::mutex> lock(space.mutex);
  auto it = space.mappings.upper_bound(address);
  if (it == space.mappings.begin()) return nullptr;
  --it;
  const Mapping& m = it->second;
  if (!m.memory) return nullptr;
  const uint64_t offset = address - it->first;
  if (offset + size > m.size) return nullptr;
  return m.memory + offset;
}

Callback32 AddressSpace::FindCallback(uint32_t address) {
  Space& space = TheSpace();
  std::lock_guard<std::mutex> lock(space.mutex);
  auto it = space.mappings.find(address);
  return it == space.mappings.end() ? nullptr : it->second.callback;
}

}  // namespace platform
