// Names of the part ids and attribute numbers of the value records, for the dump tools.
#pragma once
#include <cstdint>
#include <string>

namespace kvx {

// The category of a part id: "CPU", "Logical Drives", "Station"; null for an id in no use.
const char* PartName(uint8_t partId);

// What an attribute of a part holds: "Type", "Free bytes"; null when the part has no such
// attribute. The records of the 32-bit and 16-bit detectors, the DMI parts and the station
// records share the numbers.
const char* AttributeName(uint8_t partId, uint8_t attribute);

// The attribute's name, or "category 12" for a user-defined category (part 27) and
// "attribute 9" for a number without a name.
std::string AttributeLabel(uint8_t partId, uint8_t attribute);

// The place of a system file entry's location code: "boot drive root", "Windows directory".
const char* LocationName(uint8_t location);

}  // namespace kvx
