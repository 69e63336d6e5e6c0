// The mouse part of the 16-bit agent (id 18): the mouse driver's reset and its version, type
// and IRQ (interrupt 33h). The keyboard and game port parts are the 32-bit ones.
#pragma once
#include <cstdint>

#include "detect/input_devices.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

// The IRQ of the driver's answer: 12 for 0 (a PS/2 mouse), 2 to 15 as they are, else 255.
uint8_t MouseIrq(uint8_t cl);

class MousePart : public kvx::MousePart {
 public:
  explicit MousePart(platform::Station& station);
  int Detect() override;

 private:
  platform::Station& station_;
};

}  // namespace kvx::win16
