// Makes the hardware part of a part id for the BackBone.
#pragma once
#include <memory>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

// The detector of the id, a placeholder for ids 2 and 22, null for an id without a part.
std::unique_ptr<Part> MakeHardwarePart(int partId, platform::Station& station);

}  // namespace kvx
