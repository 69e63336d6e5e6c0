// The drives part of the 16-bit agent (id 21, physical drives as id 22): the DOS current
// directory structure classifies every drive letter (JOIN, SUBST, CD-ROM, network, physical),
// DOS gives device parameters and free space, the two common disk compressors are recognised,
// and the BIOS gives the floppy and hard disk geometry, with the CMOS disk types, the IDE
// identification and the enhanced disk services. Report lines and records are those of the
// 32-bit part; sizes are 32-bit here.
#pragma once
#include <cstdint>
#include <string>

#include "detect/drives.h"
#include "platform/dos/registers.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

// The description of a floppy drive by its BIOS drive type.
const char* FloppyDescription(uint8_t biosType);

class DrivesPart : public kvx::DrivesPart {
 public:
  explicit DrivesPart(platform::Station& station);
  int Detect() override;

  // The IDE identification of hard disk `disk` (0 or 1) on ports 1F0h to 1F7h: the serial
  // number, 20 characters as stored. False (logged) under Windows enhanced mode or when the
  // controller does not answer in time.
  bool IdeIdentify(int disk, std::string& serial);

  uint16_t stackerProbed = 0;
  platform::dos::FarPointer stackerDriver;

 private:
  void CdsWalk();
  void BiosWalk();
  void AddLogical(char letter, const char* description, uint32_t freeBytes = 0, uint32_t totalBytes = 0);
  // A fixed disk's sizes and kind of compression.
  void FixedDisk(int drive);
  bool StackerCompressed(int drive, char& host);
  bool WaitStatus(uint8_t status);
  platform::Station& station_;
};

}  // namespace kvx::win16
