/*
 * Gives every part its id, signature and bounded name, and looks up the fixed names by part id.
 * The id is itself the index into kNames, so a row's place in the table is its key.
 * PlaceholderPart takes its name from the same table. The constructor accepts any id; a caller
 * learns whether it is usable from IsValid.
 */
#include "framework/part.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/format.h"

namespace kvx {

namespace {

struct PartNames {
  const char* held;       // what the part holds and the BackBone logs
  const char* errorName;  // what "Error adding %s part to backbone" logs
};

// Rows must stay in id order, with null rows holding the places of ids without a name.
constexpr PartNames kNames[kPartSlots] = {
    {nullptr, nullptr},                    // 0: station records
    {"CPU", "CPU"},                        // 1
    {"Lan Card", "LAN Card"},              // 2
    {"Net", "Network"},                    // 3
    {"System", "System"},                  // 4
    {"BIOS", "BIOS"},                      // 5
    {"Operating System", "OS"},            // 6
    {"Video", "Video"},                    // 7
    {nullptr, nullptr},                    // 8
    {nullptr, nullptr},                    // 9
    {"Memory", "Memory"},                  // 10
    {nullptr, nullptr},                    // 11
    {nullptr, nullptr},                    // 12
    {"Keyboard", "Keyboard"},              // 13
    {nullptr, nullptr},                    // 14
    {"Environment", "Environment"},        // 15
    {nullptr, nullptr},                    // 16
    {"Game Port", "Gameport"},             // 17
    {"Mouse", "Mouse"},                    // 18
    {"Parallel Port", "Parallel Port"},    // 19
    {"Serial Port", "Serial Port"},        // 20
    {"Logical Drives", "Logical Drive"},   // 21
    {"Physical Drive", "Physical Drive"},  // 22
    {"SCSI", "SCSI"},                      // 23
    {nullptr, nullptr},                    // 24
    {nullptr, nullptr},                    // 25: DMI only
    {nullptr, nullptr},                    // 26: DMI only
    {nullptr, nullptr},                    // 27: user-defined categories
};

}  // namespace

Part::Part(uint16_t partId, const char* name) : partId_(partId), signature_(kPartSignature) {
  std::string text = name ? std::string(name) : Format("unknown (part id %d)", partId);
  // A name longer than 63 bytes is cut, which leaves room for the terminating NUL.
  size_t n = std::min(text.size(), sizeof(name_) - 1);
  std::memcpy(name_, text.data(), n);
  name_[n] = '\0';
}

Part::~Part() = default;

// Id 0 is refused although it has a row in kNames, and ids such as 8 pass although they have no
// name.
int Part::IsValid() const { return signature_ == kPartSignature && partId_ < 28 && partId_ != 0; }

const char* PartName(int partId) {
  // The range test covers negative ids too, so any int may be passed.
  return partId >= 0 && partId < kPartSlots ? kNames[partId].held : nullptr;
}

const char* PartErrorName(int partId) {
  return partId >= 0 && partId < kPartSlots ? kNames[partId].errorName : nullptr;
}

PlaceholderPart::PlaceholderPart(uint16_t partId) : Part(partId, PartName(partId)) {}

}  // namespace kvx
