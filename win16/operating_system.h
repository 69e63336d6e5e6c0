// The operating-system part (id 6) and the environment part (id 15) of the 16-bit agent: the
// DOS beneath Windows (its family, version, maker and place in memory, the boot drive), the
// country code, the Windows 3.1 swap file, and the Windows environment block. Report lines
// and records are those of the 32-bit parts.
#pragma once
#include <cstdint>
#include <string>

#include "detect/operating_system.h"

namespace kvx::win16 {

class OperatingSystemPart : public kvx::OperatingSystemPart {
 public:
  explicit OperatingSystemPart(platform::Station& station);
  int Detect() override;

  uint16_t isDrDos = 0;
  uint16_t drDosVersionCode = 0;

 private:
  bool DrDosFamily();
  void DosVersion();
  void SwapFile();
  platform::Station& station_;
};

// The DR-DOS family's name and version of a version code; false for a code not in the table.
bool DrDosName(uint16_t code, std::string& name, uint8_t& major, uint8_t& minor);
// The maker of a DOS by the OEM number of its version answer.
const char* DosVendor(uint8_t oem);

class EnvironmentPart : public kvx::EnvironmentPart {
 public:
  explicit EnvironmentPart(platform::Station& station);
  int Detect() override;

 private:
  platform::Station& station_;
};

}  // namespace kvx::win16
