// The operating-system part (version, product type, boot drive, locale, Windows directory,
// swap file) and the environment part (the process environment, counted and numbered).
#include "detect/operating_system.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "detect/drives.h"
#include "detect/hardware_registry.h"
#include "detect/text.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {

// Describes the operating system and the process environment as two separate inventory parts. The
// first gathers version, boot drive, country, directories and swap file, choosing registry keys by
// platform, and a failed query leaves its field unchanged. The second copies the environment
// strings, counts their bytes and later splits each string into name and value through a shared
// read cursor, which Display and Write both reset before and after their loop. In both parts
// Detect must run before the output methods have anything to show.
std::string ProductTypeText(const std::string& productType) {
  using platform::crt::CompareNoCase;
  if (CompareNoCase(productType, "WinNT") == 0) return "Workstation";
  if (CompareNoCase(productType, "ServerNT") == 0) return "Server";
  if (CompareNoCase(productType, "LanManNT") == 0) return "Advanced Server";
  return "Unknown Type [Server?]";
}

OperatingSystemPart::OperatingSystemPart(platform::Station& station)
    : Part(6, "Operating System"), station_(station) {}

int OperatingSystemPart::Detect() {
  auto& reg = station_.registry();
  auto& sys = station_.system();
  const bool nt = Hardware().IsWindowsNT != 0;

  if (auto version = sys.GetVersionEx()) {
    majorVersion = static_cast<uint8_t>(version->majorVersion);
    minorVersion = static_cast<uint8_t>(version->minorVersion);
    std::string name;
    if (version->platformId == platform::VER_PLATFORM_WIN32_NT) {
      name = "Windows NT ";
      if (auto type = platform::QueryString(reg, platform::Hive::LocalMachine,
                                            "System\\CurrentControlSet\\Control\\ProductOptions",
                                            "ProductType", 128))
        name += ProductTypeText(*type);
    } else {
      name = "Windows 95";
    }
    // Windows 95 keeps the major and minor version in the high word of the build number, so only
    // the low word is used: 0x040003B6 gives 950.
    name += Format(" Build %u %s", version->buildNumber & 0xFFFF, version->csdVersion);
    osName = Cut(name, 63);
    vendor = "Microsoft";
  }

  // Both values are paths on the boot drive, and only the first letter is kept: "C:\WINNT" gives
  // "C:".
  std::optional<std::string> boot =
      nt ? platform::QueryString(reg, platform::Hive::LocalMachine,
                                 "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot",
                                 32)
         : platform::QueryString(reg, platform::Hive::LocalMachine,
                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir",
                                 32);
  if (boot && !boot->empty()) bootDrive = std::string(1, (*boot)[0]) + ":";

  // The country arrives as text, so "49" becomes 49. Text that does not start with a number gives
  // 0.
  if (auto country = sys.GetUserCountry())
    countryCode = static_cast<uint16_t>(std::atoi(Cut(*country, 64).c_str()));

  windowsDirectory = Cut(sys.GetWindowsDirectory(), 259);

  swapFileType = 1;
  if (nt) {
    // This is the available page file space, converted from bytes to KB. It is set on Windows NT
    // only, and Display drops the line while the value is 0.
    swapFileSizeKb = static_cast<int32_t>(sys.GlobalMemoryStatus().availPageFile >> 10);
    platform::RegKey key;
    if (reg.OpenKey(platform::Hive::LocalMachine,
                    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management",
                    key) == platform::ERROR_SUCCESS) {
      platform::RegData data;
      if (reg.QueryValue(key, "PagingFiles", 256, data) == platform::ERROR_SUCCESS) {
        // The value holds several strings separated by zero bytes, one for each paging file. Only
        // the first is kept, in full, so sizes that follow the path stay in the text. Without a
        // zero byte the whole data is taken.
        std::string first(data.data.begin(), data.data.end());
        swapFileLocation = Cut(first.substr(0, first.find('\0')), 259);
      }
    }
  } else {
    std::string path;
    if (QuerySwapFile(station_, path)) swapFileLocation = Cut(path, 259);
  }
  return 1;
}

int OperatingSystemPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("Operating System Information:");
  sink.AddLine("Operating System Name................%s", osName);
  sink.AddLine("Operating System Version.............%d.%d", majorVersion, minorVersion);
  sink.AddLine("Operating System Vendor..............%s", vendor);
  // 0 means that the location is not known, and the line is left out. Write skips attribute 10 in
  // the same case.
  if (dosLocation != 0) {
    sink.AddLine(dosLocation == 2 ? "DOS..................................Loaded High"
                                  : "DOS..................................In Conventional Memory");
  }
  sink.AddLine("Boot Drive...........................%s", bootDrive);
  sink.AddLine("Country Code.........................%d", countryCode);
  if (!windowsDirectory.empty())
    sink.AddLine("Windows Directory....................%s", windowsDirectory);
  if (!swapFileLocation.empty())
    sink.AddLine("Windows Swap File Location...........%s", swapFileLocation);
  if (swapFileSizeKb != 0)
    sink.AddLine("Windows Swap File Size...............%ldKB", swapFileSizeKb);
  const char* type = swapFileType == 1 ? "Permanent" : swapFileType == 2 ? "Temporary" : "NONE";
  sink.AddLine("Windows Swap File Type...............%s", type);
  return 1;
}

int OperatingSystemPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  if (!file.PutValue(6, 1, 1, osName)) return 0;
  if (!file.PutValue(6, 1, 2, Format("%d.%d", majorVersion, minorVersion))) return 0;
  if (!file.PutValue(6, 1, 3, windowsDirectory)) return 0;
  // Detect sets the type to 1, so the three swap file attributes are written after it, with an
  // empty location or a size of 0 if those were not found.
  if (swapFileType != 0) {
    if (!file.PutValue(6, 1, 4, swapFileLocation)) return 0;
    if (!file.PutValue(6, 1, 5, Format("%ld", swapFileSizeKb))) return 0;
    if (!file.PutValue(6, 1, 6, swapFileType == 1 ? "Permanent" : "Temporary")) return 0;
  }
  if (!file.PutValue(6, 1, 7, vendor)) return 0;
  if (!file.PutValue(6, 1, 8, bootDrive)) return 0;
  if (!file.PutValue(6, 1, 9, Format("%d", countryCode))) return 0;
  if (dosLocation != 0 && !file.PutValue(6, 1, 10, dosLocation == 2 ? "YES" : "NO")) return 0;
  return 1;
}

EnvironmentPart::EnvironmentPart(platform::Station& station)
    : Part(15, "Environment"), station_(station) {}

int EnvironmentPart::Detect() {
  // A failed copy is permanent for this object: later calls don't retry, and Display and Write
  // produce nothing but still return 1.
  if (failed) return 1;
  Collect(station_.system().GetEnvironmentStrings());
  return 1;
}

void EnvironmentPart::Collect(const std::vector<std::string>& environment) {
  allocatedBytes = 0;
  strings.clear();
  stringCount = 0;
  // The count saturates rather than wrap in its 16 bits.
  uint32_t used = 0;
  auto count = [&used](size_t n) {
    // The sum is clamped at each step: 65530 plus 10 gives 65535, not 4 as it would after wrapping
    // in 16 bits.
    used = static_cast<uint32_t>(std::min<size_t>(used + n, 0xFFFF));
  };
  for (const std::string& text : environment) {
    // An empty string marks the end of the environment block, so nothing after it is read.
    if (text.empty()) break;
    // Strings beyond the limit add nothing to the byte count either.
    if (strings.size() >= kMaxStrings) continue;  // further strings are ignored
    try {
      strings.push_back(text);
    } catch (const std::bad_alloc&) {
      count(1);
      failed = 1;
      break;
    }
    ++stringCount;
    // Each string costs its length plus two, and a complete pass adds one at the end. "A=1" and
    // "B=22" give 5 + 6 + 1 = 12.
    count(text.size() + 1);
    count(1);
  }
  if (!failed) count(1);
  usedBytes = static_cast<uint16_t>(used);
  // Both sizes are equal after a collection, so FreeBytes and FreePercent give 0.
  allocatedBytes = usedBytes;
}

uint16_t EnvironmentPart::FreeBytes() const {
  // The comparison comes first because a negative difference would turn into a large number in the
  // unsigned cast.
  return usedBytes > allocatedBytes ? 0 : static_cast<uint16_t>(allocatedBytes - usedBytes);
}

int EnvironmentPart::FreePercent() const {
  // The test avoids a division by zero before anything is collected. The division drops the
  // fraction: 1 free byte of 3 gives 33.
  return allocatedBytes ? FreeBytes() * 100 / allocatedBytes : 0;
}

void EnvironmentPart::ReadNext(std::string& name, std::string& value) {
  // The caller must check that readCursor is below stringCount. The cursor moves on at once, so
  // after the call it holds the one-based position of the string just read.
  const std::string& text = strings[readCursor++];
  // Only the first '=' separates, so "OPT=a=b" gives "OPT" and "a=b". Without one the whole text
  // is the name and the value is empty. A string that starts with '=' has an empty name, and both
  // callers skip it.
  size_t eq = text.find('=');
  name = Cut(text.substr(0, eq), kTextMax);
  value = eq == std::string::npos ? std::string() : Cut(text.substr(eq + 1), kTextMax);
}

int EnvironmentPart::Display(ReportSink& sink) {
  if (failed) return 1;
  sink.AddLine(" ");
  sink.AddLine("Environment Information:");
  sink.AddLine("Environment Size Allocated...........%d", allocatedBytes);
  sink.AddLine("Environment Size Free (Bytes)........%d", FreeBytes());
  sink.AddLine("Environment Size Free (Percent)......%d%%", FreePercent());
  readCursor = 0;
  while (readCursor < stringCount) {
    std::string name, value;
    ReadNext(name, value);
    // Skipped strings still use up a number, so the printed positions can have gaps.
    if (!name.empty() && !value.empty())
      sink.AddLine("Environment String %3d...............%s=%s", readCursor, name, value);
  }
  readCursor = 0;
  return 1;
}

int EnvironmentPart::Write(InventoryFile& file) {
  if (failed) return 1;
  if (!file.IsOpen()) return 0;
  if (!file.PutValue(15, 1, 1, Format("%d", allocatedBytes))) return 0;
  if (!file.PutValue(15, 1, 2, Format("%d", FreeBytes()))) return 0;
  if (!file.PutValue(15, 1, 3, Format("%d%%", FreePercent()))) return 0;
  readCursor = 0;
  int result = 1;
  while (readCursor < stringCount) {
    std::string name, value;
    ReadNext(name, value);
    // Instances are one byte: strings past position 255 are not written.
    if (name.empty() || value.empty() || readCursor > kMaxInstance) continue;
    // The instance is the string's position, the same number that Display prints.
    const uint8_t instance = static_cast<uint8_t>(readCursor);
    if (!file.PutValue(16, instance, 1, name) || !file.PutValue(16, instance, 2, value)) {
      // Leaving the loop instead of returning lets the cursor reset below run after a failure as
      // well.
      result = 0;
      break;
    }
  }
  readCursor = 0;
  return result;
}

}  // namespace kvx
