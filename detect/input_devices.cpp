// Keyboard type and driver, mouse presence and buttons, game port and joystick: each from
// one or two platform queries.
#include "detect/input_devices.h"

#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx {
namespace {
// Fills three inventory parts from system and profile queries and turns the stored results into
// report lines and numbered inventory values. Detect has to come first, since Display and Write
// work from the fields alone and would otherwise show their initial values. Write returns 0 when
// the file is not open or a value is refused, and 1 otherwise.
constexpr int kEnhancedKeyboard = 4;  // 101 or 102 keys
constexpr uint32_t kJoyErrNoError = 0;
constexpr uint32_t kJoystickId1 = 0;
}  // namespace

KeyboardPart::KeyboardPart(platform::Station& station) : Part(13, "Keyboard"), station_(station) {}

int KeyboardPart::Detect() {
  // Every type code other than 4 becomes 1, so 0 remains only until Detect has run.
  keyboardType = station_.system().GetKeyboardType(0) == kEnhancedKeyboard ? 2 : 1;
  station_.profile().GetPrivateProfileString("boot", "keyboard.drv", "", keyboardDriver, 13,
                                             "SYSTEM.INI");
  return 1;
}

const char* KeyboardPart::TypeText() const {
  switch (keyboardType) {
    case 1:
      return "84 Key";
    case 2:
      return "101\\102 Key";
    default:
      return "";
  }
}

int KeyboardPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("Keyboard Information:");
  sink.AddLine("Keyboard Type........................%s", TypeText());
  sink.AddLine("Windows Keyboard Driver..............%s", keyboardDriver);
  return 1;
}

int KeyboardPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  // The && stops at the first refused value, so the driver is not written when the type fails.
  return file.PutValue(13, 1, 1, TypeText()) && file.PutValue(13, 1, 2, keyboardDriver) ? 1 : 0;
}

MousePart::MousePart(platform::Station& station) : Part(18, "Mouse"), station_(station) {}

int MousePart::Detect() {
  platform::System& sys = station_.system();
  mousePresent = sys.GetSystemMetrics(platform::SM_MOUSEPRESENT);
  // Without a mouse the other fields keep their earlier values. Display and Write both stop at
  // mousePresent, so those values are not shown.
  if (mousePresent) {
    buttonCount = static_cast<uint16_t>(sys.GetSystemMetrics(platform::SM_CMOUSEBUTTONS));
    // Major version 0 and IRQ 255 mean "not known" and make Display and Write leave these items
    // out.
    driverMajor = 0;
    driverMinor = 0;
    mouseIrq = 255;
  }
  return 1;
}

int MousePart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("Mouse Information:");
  if (!mousePresent) {
    sink.AddLine("Mouse................................Not Detected");
    return 1;
  }
  sink.AddLine("Mouse................................Detected");
  // The minor version is printed in hexadecimal: major 8 with minor 0x20 gives "8.20", where %d
  // would give "8.32".
  if (driverMajor != 0)
    sink.AddLine("Mouse Driver Version.................%d.%02X", driverMajor, driverMinor);
  if (mouseIrq != 255) sink.AddLine("Mouse IRQ............................%d", mouseIrq);
  sink.AddLine("Number of Buttons....................%d", buttonCount);
  return 1;
}

int MousePart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  if (!file.PutValue(18, 1, 1, mousePresent ? "YES" : "NO")) return 0;
  // For an absent mouse "NO" is the whole record, so this counts as success.
  if (!mousePresent) return 1;
  if (driverMajor != 0 &&
      !file.PutValue(18, 1, 2, Format("%d.%02X", driverMajor, driverMinor)))
    return 0;
  if (mouseIrq != 255 && !file.PutValue(18, 1, 3, Format("%d", mouseIrq))) return 0;
  return file.PutValue(18, 1, 4, Format("%d", buttonCount)) ? 1 : 0;
}

GamePortPart::GamePortPart(platform::Station& station)
    : Part(17, "Game Port"), station_(station) {}

int GamePortPart::Detect() {
  platform::System& sys = station_.system();
  gamePortPresent = sys.JoyGetNumDevs() > 0 ? 1 : 0;
  // The device count tells what the joystick driver supports, not what is plugged in, so a
  // position read decides whether the first joystick answers. With no devices the read is skipped
  // and joystickPresent keeps its value, initially 0.
  if (gamePortPresent) joystickPresent = sys.JoyGetPos(kJoystickId1) == kJoyErrNoError ? 1 : 0;
  return 1;
}

int GamePortPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("Gameport Information:");
  if (!gamePortPresent) {
    sink.AddLine("Gameport.............................Not Detected");
    return 1;
  }
  sink.AddLine("Gameport.............................Detected");
  sink.AddLine(joystickPresent ? "Joystick.............................Detected"
                               : "Joystick.............................Not Detected");
  return 1;
}

int GamePortPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  // Both attributes are written even without a game port, unlike in Display, which then leaves the
  // joystick line out.
  return file.PutValue(17, 1, 1, gamePortPresent ? "YES" : "NO") &&
                 file.PutValue(17, 1, 2, joystickPresent ? "YES" : "NO")
             ? 1
             : 0;
}

}  // namespace kvx
