// The keyboard, mouse and game port parts.
#pragma once
#include <cstdint>
#include <string>

#include "framework/part.h"

namespace platform {
// Declares three parts that share one pattern: Detect stores results in public fields, and Display
// and Write later read them.
class Station;
}

namespace kvx {

class KeyboardPart : public Part {
 public:
  explicit KeyboardPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  int32_t keyboardType = 0;  // 1: 84 keys, 2: 101/102 keys, 0: not known
  std::string keyboardDriver;

 private:
  const char* TypeText() const;
  // Held by reference, so the station must outlive the part.
  platform::Station& station_;
};

class MousePart : public Part {
 public:
  explicit MousePart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  int32_t mousePresent = 0;
  uint8_t driverMajor = 0, driverMinor = 0;
  // The initial 0 is not the "not known" mark. Detect sets 255 once a mouse is found, and until
  // then mousePresent keeps the output methods from reading this field.
  uint8_t mouseIrq = 0;  // 255: not known
  uint16_t buttonCount = 0;

 private:
  platform::Station& station_;
};

class GamePortPart : public Part {
 public:
  explicit GamePortPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  int32_t gamePortPresent = 0;
  int32_t joystickPresent = 0;

 private:
  platform::Station& station_;
};

}  // namespace kvx
