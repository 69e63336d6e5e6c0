// The CPU part (id 1): vendor, type, speed, FPU and the number of processors.
#pragma once
#include <cstdint>
#include <string>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

class CpuPart : public Part {
 public:
  explicit CpuPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;
  virtual uint16_t GetAccurateSpeed();

  std::string vendor;   // at most 63 characters
  std::string type;     // at most 63 characters
  std::string fpuText;  // "Present" or "Absent"
  uint16_t speedMhz = 0;
  int32_t fpuPresent = 0;
  uint16_t processorCount = 1;

 protected:
  // Detect's identification and naming steps, up to the system information.
  void Identify();
  platform::Station& station_;

 private:
  void IntelNaming(uint16_t familyCode, uint32_t features);
  std::string CyrixNaming();
  bool FdivFlawDetected();
  bool CyrixWithoutCpuid();
  void SpeedFromNtRegistry();
};

}  // namespace kvx
