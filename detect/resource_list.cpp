/*
 * Decodes raw registry bytes into PartialResource records, whose accessors then interpret the
 * type-dependent payload. ParseResourceList steps over its leading count and leaves the rest to
 * ParseFullResourceDescriptor, which bounds the entry count by the bytes present.
 */
#include "detect/resource_list.h"

#include <algorithm>
#include <cstring>

namespace kvx {
namespace {

constexpr size_t kFullHeaderSize = 16;  // interface type, bus, version, revision, count
constexpr size_t kPartialSize = 16;

// Assembles the value low byte first. The caller must make sure that at + 3 lies within the data.
uint32_t ReadU32(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
         static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

}  // namespace

uint64_t PartialResource::PortStart() const {
  uint64_t v = 0;
  // Starts at the highest byte, so the bytes F8 03 followed by zeros give 03F8.
  for (int i = 7; i >= 0; --i) v = v << 8 | data[i];
  return v;
}

uint32_t PartialResource::InterruptLevel() const {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

std::vector<PartialResource> ParseFullResourceDescriptor(std::span<const uint8_t> data) {
  std::vector<PartialResource> out;
  if (data.size() < kFullHeaderSize) return out;
  const uint32_t count = ReadU32(data, 12);
  const size_t fit = (data.size() - kFullHeaderSize) / kPartialSize;
  // With 56 bytes and a count of 3, (56 - 16) / 16 gives 2, so two entries are read and the
  // partial third is left out.
  const size_t n = std::min<size_t>(count, fit);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = data.data() + kFullHeaderSize + i * kPartialSize;
    PartialResource r;
    r.type = p[0];
    r.share = p[1];
    r.flags = static_cast<uint16_t>(p[2] | p[3] << 8);
    std::memcpy(r.data, p + 4, sizeof r.data);
    out.push_back(r);
  }
  return out;
}

std::vector<PartialResource> ParseResourceList(std::span<const uint8_t> data) {
  if (data.size() < 4 || ReadU32(data, 0) == 0) return {};
  return ParseFullResourceDescriptor(data.subspan(4));
}

}  // namespace kvx
