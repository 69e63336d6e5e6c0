/*
 * Asks the mouse driver to reset and, if one answers, for its version and IRQ. Without a driver
 * only the absence is recorded.
 */
#include "win16/input_devices.h"

#include "platform/station.h"
#include "win16/real_mode.h"

namespace kvx::win16 {

uint8_t MouseIrq(uint8_t cl) {
  if (cl == 0) return 12;
  return cl >= 2 && cl <= 15 ? cl : 255;
}

MousePart::MousePart(platform::Station& station) : kvx::MousePart(station), station_(station) {}

int MousePart::Detect() {
  RegisterBlock reset;
  reset.ax(0x0021);
  RealModeInterrupt(station_, 0x33, reset);
  if (reset.ax() != 0xFFFF) {
    mousePresent = 0;
    return 1;
  }
  mousePresent = 1;
  mouseIrq = 255;  // not known until the driver says
  // Other button answers leave buttonCount as it was.
  if (reset.bx() == 2 || reset.bx() == 0xFFFF)
    buttonCount = 2;
  else if (reset.bx() == 3)
    buttonCount = 3;
  RegisterBlock info;
  info.ax(0x0024);
  RealModeInterrupt(station_, 0x33, info);
  // FFFFh means no details: the version stays untouched and the IRQ 255.
  if (info.ax() == 0xFFFF) return 1;
  driverMajor = info.bh();
  driverMinor = info.bl();
  mouseIrq = MouseIrq(info.cl());
  return 1;
}

}  // namespace kvx::win16
