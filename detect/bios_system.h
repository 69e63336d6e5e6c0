// The BIOS part (manufacturer, date, version) and the system part (PC type, bus types, CMOS
// status and the Compaq fields).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

class BiosPart : public Part {
 public:
  explicit BiosPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  std::string biosManufacturer;  // up to 127 characters
  std::string biosDate;          // up to 63
  std::string biosVersion;       // up to 127

 private:
  void DetectNT();
  void Detect95();
  platform::Station& station_;
};

class SystemPart : public Part {
 public:
  explicit SystemPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  std::string assetTag, serialNumber, boardRevision, pcType, busType, cmosStatus, productName,
      systemManufacturer;
  int32_t pciFound = 0;

 protected:
  // Whether the Compaq lines and records are due: asked at display and at write time.
  virtual int IsCompaq();
  platform::Station& station_;

 private:
  void DetectNT();
  void Detect95();
};

// The BIOS manufacturer table, 22 names in the order they are tried.
std::span<const char* const> BiosManufacturerNames();
// The first name of the manufacturer table found in a BIOS version text; "UNKNOWN" when
// none occurs.
std::string FindBiosManufacturer(std::string_view text);
// The version run of a BIOS version text, at most 127 characters; "UNKNOWN" when no version
// pattern matches.
std::string FindBiosVersion(std::string_view text);

}  // namespace kvx
