#include "detect/part_factory.h"

namespace kvx {

std::unique_ptr<Part> MakeHardwarePart(int partId, platform::Station& station) {
  (void)station;
  switch (partId) {
    // Each detector adds its case here: case N: return std::make_unique<...>(station);
    case 2:
    case 22:
      return std::make_unique<PlaceholderPart>(static_cast<uint16_t>(partId));
    default:
      return nullptr;
  }
}

}  // namespace kvx
