// Reads the files of the station directory itself: its own files (station.ini, registry.reg,
// attributes.lst, filetimes.lst, dmi.mif) and the images it names (memory.bin, a ROM image).
// Names are opened component by component below the directory, symbolic links never
// followed, so a name cannot lead outside the station.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

// One of the station folder's own files, `name`, from the open folder `stationFd`. False when
// it is absent (`exists` false, `error` untouched) or cannot be read, with `error` naming it:
// "NAME: a symbolic link, not read", "NAME: cannot be read", followed by `limitNote` when it
// is larger than `maxSize` bytes.
bool ReadStationFile(int stationFd, const std::string& name, std::string& text, bool& exists,
                     std::string& error, size_t maxSize = SIZE_MAX,
                     std::string_view limitNote = "");

// False when the file cannot be read: `exists` tells whether it was there at all. A name
// with "..", an absolute name or one longer than `maxSize` bytes is refused.
bool ReadStationFile(const std::string& directory, const std::string& relative, Bytes& out,
                     bool& exists, size_t maxSize);

}  // namespace platform
