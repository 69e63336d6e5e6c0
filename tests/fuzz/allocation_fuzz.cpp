// The Configuration Manager's resource lists ("Allocation" values): any bytes parse to a
// result without reading outside them, and the records fit the value.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "detect/hardware_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) size = 1024;                  // the value the reader asks for
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for the sanitizers
  std::vector<kvx::AllocationRecord> records;
  uint64_t needed = 0;
  int result = kvx::ParseAllocation(copy, records, needed);
  if (result != 0 && result != 1) std::abort();
  if (result == 1 && needed != 0) std::abort();
  // After the 8-byte header, each record takes at least 8 bytes of head and 8 of descriptor,
  // and no record starts inside another.
  if (!records.empty() && 8 + records.size() * 16 > size) std::abort();
  for (const auto& r : records)
    if ((r.type != 2 && r.type != 4) || r.value > 0xFFFF) std::abort();
  return 0;
}
