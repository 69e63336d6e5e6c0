/*
 * Maps a numeric part id to a newly made detector, which the caller owns through the returned
 * pointer. Each case constructs one Part subclass, and the real detectors receive the station from
 * which they later read the machine's data. Making a part does not call its Detect; that is left
 * to the caller.
 */
#include "detect/part_factory.h"

#include "detect/bios_system.h"
#include "detect/cpu.h"
#include "detect/drives.h"
#include "detect/input_devices.h"
#include "detect/memory.h"
#include "detect/network.h"
#include "detect/operating_system.h"
#include "detect/ports.h"
#include "detect/scsi.h"
#include "detect/video.h"

namespace kvx {

// An id here has to equal the one the part gives its base class, as with 7 for video, 19 for
// parallel ports and 23 for SCSI.
std::unique_ptr<Part> MakeHardwarePart(int partId, platform::Station& station) {
  switch (partId) {
    case 1:
      return std::make_unique<CpuPart>(station);
    case 3:
      return std::make_unique<CNet>(station);
    case 4:
      return std::make_unique<SystemPart>(station);
    case 5:
      return std::make_unique<BiosPart>(station);
    case 6:
      return std::make_unique<OperatingSystemPart>(station);
    case 7:
      return std::make_unique<VideoPart>(station);
    case 10:
      return std::make_unique<MemoryPart>(station);
    case 13:
      return std::make_unique<KeyboardPart>(station);
    case 15:
      return std::make_unique<EnvironmentPart>(station);
    case 17:
      return std::make_unique<GamePortPart>(station);
    case 18:
      return std::make_unique<MousePart>(station);
    case 19:
      return std::make_unique<ParallelPortPart>(station);
    case 20:
      return std::make_unique<SerialPortPart>(station);
    case 21:
      return std::make_unique<DrivesPart>(station);
    case 23:
      return std::make_unique<ScsiPart>(station);
    // These parts are given only their id and no station.
    case 2:
    case 22:
      return std::make_unique<PlaceholderPart>(static_cast<uint16_t>(partId));
    default:
      return nullptr;
  }
}

}  // namespace kvx
