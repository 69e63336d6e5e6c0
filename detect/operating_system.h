// The operating-system part (id 6) and the environment part (id 15, strings under id 16).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

class OperatingSystemPart : public Part {
 public:
  explicit OperatingSystemPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  std::string osName;  // up to 63 characters
  uint8_t majorVersion = 0;
  uint8_t minorVersion = 0;
  std::string vendor;
  int32_t dosLocation = 0;  // 0 not known, 2 loaded high, else conventional memory
  std::string bootDrive;    // "C:"
  uint16_t countryCode = 0;
  std::string windowsDirectory;  // up to 259 characters
  std::string swapFileLocation;  // up to 259 characters
  int32_t swapFileSizeKb = 0;
  int32_t swapFileType = 0;  // 0 none, 1 permanent, 2 temporary

 private:
  platform::Station& station_;
};

// The product type text of a ProductType value.
std::string ProductTypeText(const std::string& productType);

class EnvironmentPart : public Part {
 public:
  static constexpr size_t kMaxStrings = 1024;
  static constexpr size_t kTextMax = 511;  // names and values
  static constexpr int kMaxInstance = 255;

  explicit EnvironmentPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  uint16_t allocatedBytes = 0;
  uint16_t usedBytes = 0;
  uint16_t stringCount = 0;
  std::vector<std::string> strings;
  uint16_t readCursor = 0;
  int32_t failed = 0;

  uint16_t FreeBytes() const;
  int FreePercent() const;
  // Copies and counts the strings of an environment, up to its first empty string.
  void Collect(const std::vector<std::string>& environment);

 private:
  // The string at readCursor split into name and value; advances readCursor.
  void ReadNext(std::string& name, std::string& value);
  platform::Station& station_;
};

}  // namespace kvx
