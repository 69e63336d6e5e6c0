// The hardware-registry scan shared by the detectors: IsWindowsNT, and on Windows 95 the
// device table and IRQ table built from the Configuration Manager's list of devices.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {
class Station;
}

namespace kvx {

struct DeviceEntry {
  int32_t partCode = 0;   // part id of the part that reports the device
  std::string configKey;  // "Config Manager\Enum\<subkey>" under HKEY_DYN_DATA
  std::string enumKey;    // "Enum\<hardware key>" under HKEY_LOCAL_MACHINE
};

struct IrqEntry {
  std::string holderKey;          // the holder's hardware key
  std::string holderDescription;  // "N/A" when it has none; empty: free
};

constexpr int kMaxDevices = 128;
constexpr int kIrqCount = 16;

// Process-wide state, read-only once set.
struct HardwareState {
  int IsWindowsNT = 0;
  uint32_t deviceCount = 0;
  DeviceEntry devices[kMaxDevices];
  IrqEntry irqs[kIrqCount];
};
HardwareState& Hardware();
// Clears everything (tests, and the start of each scan).
void ResetHardwareState();

// Sets IsWindowsNT from the version information; called at program start.
void EstablishWindowsNT(platform::Station& station);
// The start-up scan: 1 on success, 0 when the Windows 95 device list cannot be opened.
int HardwareRegistryScan(platform::Station& station);
// The part code of a hardware key, or -1.
int ClassifyDevice(platform::Station& station, const std::string& hardwareKey);
// DeviceDesc and Class of Enum\<hardware key>, each "N/A" when missing.
void LookupDeviceDescription(platform::Station& station, const std::string& hardwareKey,
                             std::string& description, std::string& deviceClass);
// Reads the Allocation resource list of a Configuration Manager key. Outputs that are null
// are not asked for; they are left unchanged when the list has no record of their kind.
int ReadResourceAllocation(platform::Station& station, const std::string& configKey,
                           const std::string* hardwareKey, uint32_t* irq, uint32_t* ioBase);
// One I/O (type 2, its base port) or IRQ (type 4, its number) record of a resource list.
struct AllocationRecord {
  uint32_t type = 0;
  uint32_t value = 0;
};
// Parses an Allocation value: 1 with its I/O and IRQ records in order; 0 when the list is
// empty or damaged, with the records read before the damage, `needed` the size the list (or
// a record shorter than its head and fixed descriptor) had to hold, 0 when there is nothing
// to report, and `available` what it held.
int ParseAllocation(std::span<const uint8_t> data, std::vector<AllocationRecord>& records,
                    uint64_t& needed, uint64_t* available = nullptr);
int QueryIoBase(platform::Station& station, const std::string& configKey, uint32_t& ioBase);
int QueryIrq(platform::Station& station, const std::string& configKey, uint32_t& irq);

}  // namespace kvx
