/*
 * Asks the video BIOS for VESA data first and falls back to the EGA and mode calls when VesaProbe
 * fails, then adds monitor texts on a Compaq. Detect fills the fields that Display and Write turn
 * into report lines and inventory values, so it has to run before them.
 */
#include "win16/video.h"

#include <algorithm>

#include "detect/text.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"
#include "win16/ksdll16.h"
#include "win16/real_mode.h"

namespace kvx::win16 {
namespace {
constexpr size_t kFieldMax = 127;
}  // namespace

// Codes 0 to 3 give 64, 128, 192 and 256 KB.
uint16_t EgaMemoryKb(uint8_t code) { return code <= 3 ? static_cast<uint16_t>(64 * (code + 1)) : 0; }

VideoPart::VideoPart(platform::Station& station) : kvx::VideoPart(station) {}

bool VideoPart::VesaProbe() {
  // The BIOS writes its answer in real mode, so the block must lie in DOS memory and is passed by
  // its segment.
  DosBuffer info(station_, 512);
  if (!info) return false;
  RegisterBlock r;
  r.ax(0x4F00);
  r.es(info.Segment());
  r.di(0);
  RealModeInterrupt(station_, 0x10, r);
  if (r.ax() != 0x004F) return false;
  vesaSupported = 1;
  vesaMajor = info.Byte(5);
  vesaMinor = info.Byte(4);
  // The BIOS counts units of 64 KB: 16 gives 1024 KB, and from 1024 units on the product no longer
  // fits 16 bits and is held at 65535.
  boardMemoryKb = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{info.Word(18)} * 64, 0xFFFF));
  // The maker's text at a real-mode far pointer: 256 bytes read, 127 characters kept.
  const FarPointer oem{info.Word(6), info.Word(8)};
  boardVendor = ReadRealText(station_, oem, kFieldMax);
  RegisterBlock m;
  m.ax(0x4F03);
  RealModeInterrupt(station_, 0x10, m);
  // A failure here returns false with the fields above already filled; Detect then overwrites the
  // memory size with the EGA answer.
  if (m.ah() != 0) return false;
  displayMode = m.bx();
  return true;
}

int VideoPart::Detect() {
  if (VesaProbe()) {
    std::string driver;
    station_.profile().GetPrivateProfileString("boot.description", "display.drv", "unknown", driver,
                                               kFieldMax + 1, "SYSTEM.INI");
    boardType = driver;
    monitorType = "Color";
  } else {
    RegisterBlock e;
    e.ah(0x12);
    e.bl(0x10);
    RealModeInterrupt(station_, 0x10, e);
    // A BIOS that does not know the call leaves BL at 10h, which EgaMemoryKb turns into 0.
    boardMemoryKb = EgaMemoryKb(e.bl());
    RegisterBlock m;
    m.ah(0x0F);
    RealModeInterrupt(station_, 0x10, m);
    displayMode = m.al();
  }
  if (CPQ16ISCOMPAQ(station_)) {
    std::string serial, description;
    CPQ16GETMONITORINFO(station_, serial, description);
    monitorSerial = Cut(serial, kFieldMax);
    monitorDescription = Cut(description, kFieldMax);
  }
  return 1;
}

int VideoPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("Video Information:");
  if (vesaSupported) {
    sink.AddLine("VESA Support.........................Detected");
    sink.AddLine("VESA Version.........................%d.%d", vesaMajor, vesaMinor);
    if (!boardVendor.empty()) sink.AddLine("Video Board 1 Vendor.................%s", boardVendor);
  } else {
    sink.AddLine("VESA Support.........................Not Detected");
  }
  DisplayBoardLines(sink);
  return 1;
}

int VideoPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  // The chain stops at the first value that cannot be written, while the alternatives let an
  // absent field count as done.
  const bool ok =
      file.PutValue(7, 1, 1, boardType) && file.PutValue(7, 1, 2, monitorType) &&
      (boardVendor.empty() || file.PutValue(7, 1, 5, boardVendor)) &&
      (boardMemoryKb == 0 || file.PutValue(7, 1, 6, Format("%d", boardMemoryKb))) &&
      file.PutValue(7, 1, 7, Format("%d", displayMode)) && file.PutValue(7, 1, 8, vesaSupported ? "YES" : "NO") &&
      (!vesaSupported || file.PutValue(7, 1, 9, Format("%d.%d", vesaMajor, vesaMinor))) &&
      (monitorSerial.empty() || file.PutValue(7, 1, 10, monitorSerial)) &&
      (monitorDescription.empty() || file.PutValue(7, 1, 11, monitorDescription));
  return ok ? 1 : 0;
}

}  // namespace kvx::win16
