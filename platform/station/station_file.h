// Reads a file of the station directory itself (memory.bin, a ROM image): the relative name
// is opened component by component below the directory, symbolic links never followed, so
// the name cannot lead outside the station.
#pragma once
#include <cstddef>
#include <string>

#include "platform/types.h"

namespace platform {

// False when the file cannot be read: `exists` tells whether it was there at all. A name
// with "..", an absolute name or one longer than `maxSize` bytes is refused.
bool ReadStationFile(const std::string& directory, const std::string& relative, Bytes& out,
                     bool& exists, size_t maxSize);

}  // namespace platform
