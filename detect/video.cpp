// Video. Windows NT: the display controllers of the hardware description tree, else the
// first display driver's adapter string. Windows 95: the display and monitor devices of the
// device table. Compaq machines add the monitor's serial number and description.
#include "detect/video.h"

#include "detect/compaq.h"
#include "detect/hardware_registry.h"
#include "detect/text.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {
namespace {

constexpr const char* kMultifunctionAdapter = "HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter";
constexpr int32_t kVideoCode = 7;
// Longest text kept in a video field; the values read are cut to it before they are stored.
constexpr size_t kFieldMax = 127;

}  // namespace

// Narrows 16-bit characters by keeping the low byte of each pair: 41 00 42 00 becomes "AB". A
// character above 00FF loses its high byte, a single byte left at the end is ignored, and a
// terminating zero is carried into the result.
std::string AdapterStringText(std::span<const uint8_t> value) {
  std::string text;
  for (size_t i = 0; i + 1 < value.size(); i += 2) text += static_cast<char>(value[i]);
  return text;
}

VideoPart::VideoPart(platform::Station& station) : Part(7, "Video"), station_(station) {}

// The driver fallback runs only if the walk left boardType empty, so a name from the hardware tree
// takes precedence. The Compaq step comes after either platform's path and fills only the
// monitor's serial number and description.
int VideoPart::Detect() {
  if (Hardware().IsWindowsNT) {
    WalkHardwareDescription();
    if (boardType.empty()) DisplayDriverFallback();
    boardMemoryKb = 0;
  } else {
    Detect95();
  }
  if (cpqIsCompaq(station_)) {
    std::string serial, description;
    cpqGetMonitorInfo(station_, serial, description);
    monitorSerial = Cut(serial, kFieldMax);
    monitorDescription = Cut(description, kFieldMax);
  }
  return 1;
}

// Visits each controller of each adapter without stopping at a match, so with several displays the
// last identifier found is the one kept.
void VideoPart::WalkHardwareDescription() {
  platform::Registry& reg = station_.registry();
  const auto hklm = platform::Hive::LocalMachine;
  platform::RegKey root;
  if (reg.OpenKey(hklm, kMultifunctionAdapter, root) != platform::ERROR_SUCCESS) return;
  std::string adapterName;
  for (uint32_t i = 0; reg.EnumKey(root, i, 65, adapterName) == platform::ERROR_SUCCESS; ++i) {
    const std::string adapter = std::string(kMultifunctionAdapter) + "\\" + adapterName;
    if (auto id = platform::QueryString(reg, hklm, adapter, "Identifier", 1024))
      LogMessage("looking for display controllers on %s bus", *id);
    platform::RegKey controllers;
    if (reg.OpenKey(hklm, adapter + "\\DisplayController", controllers) !=
        platform::ERROR_SUCCESS) {
      LogMessage("no display controller on this bus");
      continue;
    }
    std::string name;
    for (uint32_t j = 0; reg.EnumKey(controllers, j, 257, name) == platform::ERROR_SUCCESS; ++j) {
      const std::string controller = adapter + "\\DisplayController\\" + name;
      if (auto display = platform::QueryString(reg, hklm, controller, "Identifier", 1024)) {
        LogMessage("found display: %s", *display);
        boardType = Cut(*display, kFieldMax);
      }
      // The monitor is looked up below the controller whether or not the controller itself has an
      // identifier.
      if (auto monitor = platform::QueryString(reg, hklm, controller + "\\MonitorPeripheral\\0",
                                               "Identifier", 1024)) {
        LogMessage("found monitor: %s", *monitor);
        monitorType = Cut(*monitor, kFieldMax);
      }
    }
  }
}

// Takes two steps: the device map names the registry key of the first video driver, and that key
// holds the adapter string. If either is missing, boardType stays empty and the report says "Not
// detected".
void VideoPart::DisplayDriverFallback() {
  platform::Registry& reg = station_.registry();
  const auto hklm = platform::Hive::LocalMachine;
  // "\Device\Video0" is the name of a value under the Video key, not a further path.
  std::optional<std::string> path =
      platform::QueryString(reg, hklm, "HARDWARE\\DEVICEMAP\\Video", "\\Device\\Video0", 256);
  if (!path) return;
  LogMessage("looking for display controllers on %s bus", *path);
  // \Registry\Machine\<key path under HKEY_LOCAL_MACHINE>
  size_t at = 0;
  // Moves past three backslashes to drop the prefix, because OpenKey wants a path relative to the
  // hive. In \Registry\Machine\System the backslashes are at 0, 9 and 17, so at ends as 18 and the
  // rest is "System". A path with fewer than three is given up.
  for (int n = 0; n < 3; ++n) {
    at = path->find('\\', at);
    if (at == std::string::npos) return;
    ++at;
  }
  platform::RegKey key;
  if (reg.OpenKey(hklm, path->substr(at), key) != platform::ERROR_SUCCESS) return;
  platform::RegData value;
  if (reg.QueryValue(key, "HardwareInformation.AdapterString", 256, value) !=
      platform::ERROR_SUCCESS)
    return;
  boardType = Cut(AdapterStringText(value.data), kFieldMax);
}

// Displays and monitors share part code 7, so the Class value tells them apart, without regard to
// case. A device with a missing or different class changes nothing, and a later device of the same
// class replaces an earlier one.
void VideoPart::Detect95() {
  platform::Registry& reg = station_.registry();
  const HardwareState& hw = Hardware();
  for (uint32_t i = 0; i < hw.deviceCount; ++i) {
    if (hw.devices[i].partCode != kVideoCode) continue;
    platform::RegKey key;
    if (reg.OpenKey(platform::Hive::LocalMachine, hw.devices[i].enumKey, key) !=
        platform::ERROR_SUCCESS)
      continue;
    std::string deviceClass = platform::QueryString(reg, key, "Class", 256).value_or("");
    std::string desc = platform::QueryString(reg, key, "DeviceDesc", 256).value_or("");
    if (platform::crt::CompareNoCase(deviceClass, "Monitor") == 0)
      monitorType = Cut(desc, kFieldMax);
    else if (platform::crt::CompareNoCase(deviceClass, "Display") == 0)
      boardType = Cut(desc, kFieldMax);
  }
}

int VideoPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("Video Information:");
  DisplayBoardLines(sink);
  return 1;
}

void VideoPart::DisplayBoardLines(ReportSink& sink) {
  // The adapter string may carry its terminating zero; the line shows the text before it.
  const std::string board(boardType.c_str());
  sink.AddLine("Video Board 1 Type...................%s", board.empty() ? "Not detected" : board);
  sink.AddLine("Video Monitor 1 Type.................%s",
               monitorType.empty() ? "UNKNOWN" : monitorType);
  // Zero stands for "not known" in the memory size and the display mode, and such lines are left
  // out, as are the empty monitor texts below.
  if (boardMemoryKb != 0) sink.AddLine("Video Board 1 Memory.................%dKB", boardMemoryKb);
  if (displayMode != 0) sink.AddLine("Video Board 1 Current Display Mode...%d", displayMode);
  if (!monitorSerial.empty()) sink.AddLine("Monitor 1 Serial Number..............%s", monitorSerial);
  if (!monitorDescription.empty())
    sink.AddLine("Monitor 1 Description................%s", monitorDescription);
}

int VideoPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  // c_str() ends the board name at its first zero, matching what the report shows. These two
  // fields are written even when empty, while the optional ones below are written only when they
  // hold a value.
  if (!file.PutValue(7, 1, 1, boardType.c_str()) || !file.PutValue(7, 1, 2, monitorType))
    return 0;
  if (!boardVendor.empty() && !file.PutValue(7, 1, 5, boardVendor)) return 0;
  if (boardMemoryKb != 0 && !file.PutValue(7, 1, 6, Format("%d", boardMemoryKb))) return 0;
  if (!monitorSerial.empty() && !file.PutValue(7, 1, 10, monitorSerial)) return 0;
  if (!monitorDescription.empty() && !file.PutValue(7, 1, 11, monitorDescription)) return 0;
  return 1;
}

}  // namespace kvx
