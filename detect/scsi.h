// The SCSI part: one host adapter and its devices at SCSI ids 0 to 7, through ASPI for Win32
// on Windows 95 or the SCSI device map of the Windows NT registry.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

struct ScsiDevice {
  std::string vendor;    // up to 8 characters
  std::string product;   // up to 16
  std::string revision;  // up to 4
  std::array<uint8_t, 20> vendorSpecific{};
  uint16_t busWidth = 0;
  int32_t removable = 0;
  std::string deviceType;  // up to 29 (30 on Windows NT)
};

// Fills a device record from standard inquiry data (bytes past the data count as zero).
void FillFromInquiry(std::span<const uint8_t> inquiry, ScsiDevice& device);
const char* ScsiDeviceTypeName(uint8_t peripheralType);

class ScsiPart : public Part {
 public:
  static constexpr int kTargets = 8;
  explicit ScsiPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  int32_t adapterPresent = 0;
  uint8_t adapterScsiId = 0;
  std::string managerId;
  std::string adapterModel;
  std::array<uint8_t, 16> adapterUnique{};
  std::unique_ptr<ScsiDevice> devices[kTargets];
  int32_t adapterIndex = 0;

 private:
  int AdapterInquiry95();
  int DeviceInquiry95(int target, ScsiDevice& device);
  int AdapterInquiryNT();
  int DeviceInquiryNT(int target, ScsiDevice& device);
  platform::Station& station_;
};

}  // namespace kvx
