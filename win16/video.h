// The video part of the 16-bit agent (id 7): the VESA BIOS extensions (version, memory, the
// maker's text, the current mode) or else the EGA information and the video mode, the display
// driver of SYSTEM.INI, and the Compaq monitor of KSDLL16.
#pragma once
#include <cstdint>

#include "detect/video.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

// The video memory of an EGA information code, in KB; 0 for a code it does not know.
uint16_t EgaMemoryKb(uint8_t code);

class VideoPart : public kvx::VideoPart {
 public:
  explicit VideoPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  uint16_t vesaSupported = 0;
  uint8_t vesaMajor = 0, vesaMinor = 0;

 private:
  // The VESA BIOS answers both the information and the current-mode call.
  bool VesaProbe();
};

}  // namespace kvx::win16
