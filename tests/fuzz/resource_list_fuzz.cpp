// Outside data the detectors parse from the registry and from ASPI: resource lists, full
// resource descriptors (Configuration Data), inquiry data, adapter strings and BIOS texts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "detect/bios_system.h"
#include "detect/resource_list.h"
#include "detect/scsi.h"
#include "detect/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  uint64_t sum = 0;
  for (const auto& r : kvx::ParseFullResourceDescriptor(in)) sum += r.PortStart() + r.InterruptLevel();
  for (const auto& r : kvx::ParseResourceList(in)) sum += r.PortStart() + r.InterruptLevel() + r.type;
  kvx::ScsiDevice device;
  kvx::FillFromInquiry(in, device);
  sum += device.product.size() + kvx::AdapterStringText(in).size();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sum += kvx::FindBiosVersion(text).size() + kvx::FindBiosManufacturer(text).size();
  return sum == 1 ? 0 : 0;
}
