// The hardware-registry scan: on Windows 95 it walks the Configuration Manager's devices in
// HKEY_DYN_DATA, sorts each into the part that reports it and records the IRQ holders.
#include "detect/hardware_registry.h"

#include "detect/text.h"
#include "framework/debug_log.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {

namespace {

// String table texts 1, 9 and 24.
constexpr const char* kConfigManagerEnum = "Config Manager\\Enum";
constexpr const char* kPnpText = "PNP";
constexpr const char* kScsiText = "SCSI";

constexpr uint32_t kValueLimit = 1024;
constexpr uint32_t kSubkeyNameLimit = 65;  // names up to 64 characters
constexpr size_t kConfigKeyMax = 127;
constexpr size_t kEnumKeyMax = 255;
constexpr size_t kHolderKeyMax = 255;
constexpr size_t kHolderDescriptionMax = 511;

// The hex value of a character; -1 past the end of the text.
int HexValue(const std::string& text, size_t index) {
  if (index >= text.size()) return -1;
  char c = text[index];
  if (c >= '0' && c <= '9') return c - '0';
  // 'A' is 65, so 65 - 55 gives 10, and 'F' gives 15.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return c - 55;
  return -1;
}

// Bytes past the end of the value read as zero.
uint32_t ReadU32(std::span<const uint8_t> data, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (offset + i < data.size()) v |= static_cast<uint32_t>(data[offset + i]) << (8 * i);
  }
  return v;
}
uint16_t ReadU16(std::span<const uint8_t> data, size_t offset) {
  uint16_t v = 0;
  for (size_t i = 0; i < 2; ++i) {
    if (offset + i < data.size()) v |= static_cast<uint16_t>(data[offset + i] << (8 * i));
  }
  return v;
}

int ShortList(uint64_t needed, size_t available) {
  // A damaged record length near 4 GiB can push `needed` past 32 bits, so it is clamped to fit %lu
  // instead of wrapping to a small number.
  LogMessage("need to read %lu bytes but only %lu are available",
             static_cast<uint32_t>(needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : needed),
             static_cast<uint32_t>(available));
  return 0;
}

void ClearTables() {
  HardwareState& hw = Hardware();
  hw.deviceCount = 0;
  for (auto& d : hw.devices) d = DeviceEntry{};
  for (auto& i : hw.irqs) i = IrqEntry{};
}

void ProcessDevice(platform::Station& station, const std::string& configKey) {
  auto& reg = station.registry();
  platform::RegKey key;
  if (reg.OpenKey(platform::Hive::DynData, configKey, key) != platform::ERROR_SUCCESS) return;
  auto hardwareKey = platform::QueryString(reg, key, "HardwareKey", kValueLimit);
  if (!hardwareKey) {
    LogMessage("no hardware key found in %s", configKey);
    return;
  }
  // Called for its side effect on the IRQ table, with no outputs asked for. It comes before the
  // classification, so an IRQ holder is recorded even when no part claims the device or the device
  // table is full.
  ReadResourceAllocation(station, configKey, &*hardwareKey, nullptr, nullptr);
  int code = ClassifyDevice(station, *hardwareKey);
  HardwareState& hw = Hardware();
  // deviceCount marks the used part of the table, and further devices are dropped once it reaches
  // kMaxDevices.
  if (code != -1 && hw.deviceCount < kMaxDevices) {
    DeviceEntry& entry = hw.devices[hw.deviceCount++];
    entry.partCode = code;
    entry.configKey = Cut(configKey, kConfigKeyMax);
    entry.enumKey = Cut("Enum\\" + *hardwareKey, kEnumKeyMax);
  }
}

}  // namespace

HardwareState& Hardware() {
  static HardwareState state;
  return state;
}

void ResetHardwareState() {
  ClearTables();
  Hardware().IsWindowsNT = 0;
}

void EstablishWindowsNT(platform::Station& station) {
  auto version = station.system().GetVersionEx();
  // A failed version query counts as not Windows NT, which sends the scan down the Windows 95
  // path.
  Hardware().IsWindowsNT =
      (version && version->platformId == platform::VER_PLATFORM_WIN32_NT) ? 1 : 0;
}

int HardwareRegistryScan(platform::Station& station) {
  // Cleared before the Windows NT test, so there the scan succeeds with both tables empty and
  // nothing remains from an earlier run. HKEY_DYN_DATA, which the rest relies on, belongs to
  // Windows 95 and its successors.
  ClearTables();
  EstablishWindowsNT(station);
  if (Hardware().IsWindowsNT) return 1;

  auto& reg = station.registry();
  platform::RegKey root;
  if (reg.OpenKey(platform::Hive::DynData, kConfigManagerEnum, root) != platform::ERROR_SUCCESS)
    return 0;
  std::string name;
  for (uint32_t index = 0;
       reg.EnumKey(root, index, kSubkeyNameLimit, name) == platform::ERROR_SUCCESS; ++index) {
    ProcessDevice(station, std::string(kConfigManagerEnum) + "\\" + name);
  }
  return 1;
}

int ClassifyDevice(platform::Station& station, const std::string& hardwareKey) {
  // The key is split as enumerator\component\instance, and one without a backslash cannot be
  // classified. For ROOT\*PNP0A03\0 the component is *PNP0A03, and dropping the asterisk leaves
  // PNP0A03, whose four digits sit at indexes 3 to 6.
  size_t first = hardwareKey.find('\\');
  if (first == std::string::npos) return -1;
  size_t second = hardwareKey.find('\\', first + 1);
  std::string component = hardwareKey.substr(
      first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  std::string id;
  for (char c : component)
    if (c != '*') id += c;

  int code = -1;
  if (id.size() >= 3 && id.compare(0, 3, kPnpText) == 0) {
    if (HexValue(id, 3) == 8) {
      code = 2;
    } else if (HexValue(id, 3) == 11) {
      // PNPB02F gives 17: B at index 3, 2 at index 5 and F at index 6. Index 4 is not examined.
      code = (HexValue(id, 5) == 2 && HexValue(id, 6) == 15) ? 17 : -1;
    } else {
      // For the remaining ids the digit at index 4 decides: PNP0501 has 5 there and gives 20,
      // PNP0A03 has A and gives 5. Under C the last digit matters too, so PNP0C01 gives 5 but
      // PNP0C02 gives 12.
      switch (HexValue(id, 4)) {
        case 3:
          code = 13;
          break;
        case 4:
          code = 19;
          break;
        case 5:
          code = 20;
          break;
        case 10:
          code = 5;
          break;
        case 12:
          code = HexValue(id, 6) == 1 ? 5 : 12;
          break;
        case 15:
          code = 18;
          break;
        default:
          code = -1;
          break;
      }
    }
  } else {
    // Keys without a PNP id are judged by the text before the first backslash; ROOT also needs the
    // component NET, as in ROOT\NET\0000.
    std::string enumerator = hardwareKey.substr(0, first);
    code = platform::crt::CompareNoCase(enumerator, kScsiText) == 0 ? 23 : -1;
    if (platform::crt::CompareNoCase(enumerator, "ROOT") == 0 &&
        platform::crt::CompareNoCase(component, "NET") == 0)
      code = 2;
  }
  // Last resort for PNP and other keys alike: the class stored under Enum. A missing class reads
  // "N/A", which matches none of the names, so the code stays -1.
  if (code == -1) {
    std::string description, deviceClass;
    LookupDeviceDescription(station, hardwareKey, description, deviceClass);
    if (platform::crt::CompareNoCase(deviceClass, "monitor") == 0 ||
        platform::crt::CompareNoCase(deviceClass, "display") == 0)
      code = 7;
    else if (platform::crt::CompareNoCase(deviceClass, "net") == 0)
      code = 2;
  }
  return code;
}

void LookupDeviceDescription(platform::Station& station, const std::string& hardwareKey,
                             std::string& description, std::string& deviceClass) {
  // Set first, so that a key that cannot be opened or a value that cannot be read leaves "N/A"
  // rather than the caller's old text.
  description = "N/A";
  deviceClass = "N/A";
  auto& reg = station.registry();
  platform::RegKey key;
  if (reg.OpenKey(platform::Hive::LocalMachine, "Enum\\" + hardwareKey, key) !=
      platform::ERROR_SUCCESS)
    return;
  if (auto v = platform::QueryString(reg, key, "DeviceDesc", kValueLimit)) description = *v;
  if (auto v = platform::QueryString(reg, key, "Class", kValueLimit)) deviceClass = *v;
}

int ParseAllocation(std::span<const uint8_t> data, std::vector<AllocationRecord>& records,
                    uint64_t& needed, uint64_t* available) {
  records.clear();
  needed = 0;
  const size_t length = data.size();
  if (available) *available = length;
  auto shortList = [&](uint64_t n) {
    needed = n;
    return 0;
  };
  if (length < 8) return shortList(8);
  // Not even the first record's length: the list must hold at least its first record's head.
  if (length < 12) return shortList(16);
  // The records start after an eight-byte header. A zero length right there means a list without
  // resources: the result is 0, but `needed` stays 0 and the caller logs nothing.
  if (ReadU32(data, 8) == 0) return 0;
  uint64_t running = 16;
  if (length < running) return shortList(running);

  // Each record is a length, a type and a descriptor, and a zero length ends the list. Take 28
  // bytes with one type 4 record of length 16 at offset 8: its descriptor starts at 16, the IRQ
  // number is read at 18, and the next record offset is 24, where the four zero bytes end the
  // loop.
  size_t record = 8;
  for (;;) {
    // A record that the value does not hold is a damaged list, not the end of it.
    if (record + 4 > length) return shortList(record + 4);
    uint32_t recordLength = ReadU32(data, record);
    if (recordLength == 0) break;
    if (record + 8 > length) return shortList(record + 8);
    uint32_t type = ReadU32(data, record + 4);
    size_t descriptor = record + 8;
    uint32_t fixed = 0;
    switch (type) {
      case 1:
        fixed = 16;
        break;
      case 2:
        fixed = 12;
        break;
      case 3:
        fixed = 4;
        break;
      case 4:
        fixed = 8;
        break;
      default:
        break;
    }
    if (fixed != 0) {
      // `running` is a tally kept beside the record offsets: fixed descriptors plus the entries
      // that types 1 and 2 declare, at 20 and 12 bytes each. A count too large for the value is
      // noticed when a later record of a known type is reached.
      running += fixed;
      if (running > length) return shortList(running);
      if (descriptor + fixed > length) return shortList(descriptor + fixed);
    }
    // A record holds its own head and its type's fixed descriptor: one that claims less
    // would have the next record start inside it.
    if (recordLength < 8 + fixed) {
      // The record is what falls short here, so `available` changes from the size of the value to
      // the length the record claims.
      if (available) *available = recordLength;
      return shortList(8 + fixed);
    }
    if (fixed != 0) {
      switch (type) {
        case 1:
          running += 20ull * ReadU16(data, descriptor);
          break;
        case 2:
          records.push_back({2, ReadU16(data, descriptor + 4)});
          running += 12ull * ReadU16(data, descriptor);
          break;
        case 4:
          records.push_back({4, ReadU16(data, descriptor + 2)});
          break;
        default:
          break;
      }
    }
    // The length is at least 8 by now, so the offset moves on; one that lands past the value is
    // caught at the top of the loop.
    record += recordLength;
  }
  return 1;
}

int ReadResourceAllocation(platform::Station& station, const std::string& configKey,
                           const std::string* hardwareKey, uint32_t* irq, uint32_t* ioBase) {
  auto& reg = station.registry();
  platform::RegKey key;
  if (reg.OpenKey(platform::Hive::DynData, configKey, key) != platform::ERROR_SUCCESS) return 0;
  platform::RegData value;
  if (reg.QueryValue(key, "Allocation", kValueLimit, value) != platform::ERROR_SUCCESS) {
    LogMessage("no hardware key found in %s", configKey);
    return 0;
  }
  std::vector<AllocationRecord> records;
  uint64_t needed = 0, available = 0;
  int result = ParseAllocation(value.data, records, needed, &available);
  // A short or damaged list contributes nothing, not even the records before the damage.
  if (!result) records.clear();
  for (const AllocationRecord& r : records) {
    if (r.type == 2) {
      if (ioBase) *ioBase = r.value;  // a later I/O record overwrites an earlier one
    } else if (r.type == 4) {
      // The table is filled only when the caller names the holder, so QueryIrq and QueryIoBase
      // leave it alone. Numbers of kIrqCount or more are not stored but still reach `irq`.
      if (r.value < kIrqCount && hardwareKey) {
        IrqEntry& entry = Hardware().irqs[r.value];
        std::string description, deviceClass;
        LookupDeviceDescription(station, *hardwareKey, description, deviceClass);
        // A later device on the same IRQ replaces the earlier one, so each entry names a single
        // holder.
        entry.holderKey = Cut(*hardwareKey, kHolderKeyMax);
        entry.holderDescription = Cut(description, kHolderDescriptionMax);
      }
      if (irq) *irq = r.value;
    }
  }
  if (needed) ShortList(needed, available);
  return result;
}

int QueryIoBase(platform::Station& station, const std::string& configKey, uint32_t& ioBase) {
  // The result tells whether the list was readable, not whether it had an I/O record: 1 can come
  // back with ioBase untouched, so callers should initialise it. The same holds for QueryIrq.
  return ReadResourceAllocation(station, configKey, nullptr, nullptr, &ioBase);
}

int QueryIrq(platform::Station& station, const std::string& configKey, uint32_t& irq) {
  return ReadResourceAllocation(station, configKey, nullptr, &irq, nullptr);
}

}  // namespace kvx
