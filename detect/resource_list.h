// The Windows NT resource descriptors stored in the registry: a resource list (the resource
// map of a driver) and a full resource descriptor ("Configuration Data" of the hardware
// description tree). Entries that the data does not hold in full are not read.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace kvx {

enum : uint8_t {
  CmResourceTypePort = 1,
  CmResourceTypeInterrupt = 2,
};

struct PartialResource {
  uint8_t type = 0;
  uint8_t share = 0;
  uint16_t flags = 0;
  uint8_t data[12] = {};

  uint64_t PortStart() const;      // type 1: the 64-bit start address
  uint32_t InterruptLevel() const;  // type 2: the level
};

// A full descriptor: interface type, bus number, version, revision, the count of partial
// descriptors and the 16-byte partial descriptors. At most the entries that fit in `data`.
std::vector<PartialResource> ParseFullResourceDescriptor(std::span<const uint8_t> data);

// A resource list: a count of full descriptors, then the first of them (only the first is
// read, and nothing when the count is 0).
std::vector<PartialResource> ParseResourceList(std::span<const uint8_t> data);

}  // namespace kvx
