// The video part: display adapter and monitor names, and the Compaq monitor fields.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

class VideoPart : public Part {
 public:
  explicit VideoPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  std::string boardVendor;  // set by the 16-bit build only
  uint16_t boardMemoryKb = 0;
  uint16_t displayMode = 0;
  std::string monitorSerial, monitorDescription, monitorType, boardType;  // up to 127 each

 protected:
  // The board, monitor, memory, mode and Compaq monitor lines that follow the heading.
  void DisplayBoardLines(ReportSink& sink);
  platform::Station& station_;

 private:
  void WalkHardwareDescription();
  void DisplayDriverFallback();
  void Detect95();
};

// The low byte of each 16-bit character of an adapter string, for half its byte length (the
// terminating zero included when the value holds one). A trailing odd byte is not read.
std::string AdapterStringText(std::span<const uint8_t> value);

}  // namespace kvx
