// Ports on Windows NT come from the controllers of each multifunction adapter in the hardware
// description tree; on Windows 95 from the devices the hardware-registry scan filed under
// the part, with their resource allocations.
#include "detect/ports.h"

#include "detect/hardware_registry.h"
#include "detect/resource_list.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx {
namespace {

constexpr const char* kMultifunctionAdapter = "HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter";

// The initialisers follow the field order of PortKind. The first 19 is the part id under which
// values are written; the second is the part code that Detect95 compares with the device table. Of
// the two kinds this one sets heading, so the serial lines come without a title of their own.
const PortKind kParallel = {
    19,
    "Parallel Port",
    19,
    "\\ParallelController",
    "looking for parallel ports on %s bus",
    "no parallel ports on this bus",
    "found Parallel port: %s (%d)",
    "processing parallel port: %s",
    true,
    "Parallel Port %d......................Address %04X",
    "Parallel Port %d......................IRQ %d",
    false,
};

// The final true ties the IRQ line to the address: a slot with address 02F8 and IRQ 0 still shows
// "IRQ 0", while an IRQ without an address is not shown.
const PortKind kSerial = {
    20,
    "Serial Port",
    20,
    "\\SerialController",
    "looking for serial ports on %s bus",
    "no serial ports on this bus",
    "found serial port: %s (%d)",
    "processing serial port: %s",
    false,
    "Serial Port %d........................Address %04X",
    "Serial Port %d........................IRQ %d",
    true,
};

// The port number of a name such as COM2 or PARALLEL1: the value of its last character.
int PortNumberOf(const std::string& name) { return name.empty() ? 0 : name.back() - '0'; }

// Port numbers count from 1 and slots_ from 0, so port 1 goes to slots_[0] and port 4 to
// slots_[3]. The check must come before indexing: COM10 gives 0 and a name ending in 'A' gives 17,
// and both are refused.
bool HasSlot(int n) { return n >= 1 && n <= PortPart::kSlots; }

}  // namespace

// kind_ is a reference, so the PortKind passed in must outlive the part; the two constants above
// last for the whole program.
PortPart::PortPart(platform::Station& station, const PortKind& kind)
    : Part(kind.partId, kind.partName), station_(station), kind_(kind) {}

ParallelPortPart::ParallelPortPart(platform::Station& station) : PortPart(station, kParallel) {}
SerialPortPart::SerialPortPart(platform::Station& station) : PortPart(station, kSerial) {}

// Reads the platform flag and, on Windows 95, the device table from Hardware(), so that state must
// be filled first. The result is 1 even when no port is found.
int PortPart::Detect() {
  if (Hardware().IsWindowsNT)
    DetectNT();
  else
    Detect95();
  return 1;
}

// Walks three levels: each adapter, its controller key, and the ports below that key. If two buses
// report the same port number, the values read later replace the earlier ones.
void PortPart::DetectNT() {
  platform::Registry& reg = station_.registry();
  platform::RegKey root;
  if (reg.OpenKey(platform::Hive::LocalMachine, kMultifunctionAdapter, root) !=
      platform::ERROR_SUCCESS)
    return;
  std::string adapterName;
  for (uint32_t i = 0; reg.EnumKey(root, i, 65, adapterName) == platform::ERROR_SUCCESS; ++i) {
    const std::string adapterPath = std::string(kMultifunctionAdapter) + "\\" + adapterName;
    // The adapter's identifier serves only the log; an adapter without one is still searched.
    if (auto id = platform::QueryString(reg, platform::Hive::LocalMachine, adapterPath,
                                        "Identifier", 1024))
      LogMessage(kind_.logAdapter, *id);
    const std::string controllerPath = adapterPath + kind_.controllerSubkey;
    platform::RegKey controller;
    if (reg.OpenKey(platform::Hive::LocalMachine, controllerPath, controller) !=
        platform::ERROR_SUCCESS) {
      LogMessage(kind_.logNoController);
      continue;
    }
    std::string portName;
    for (uint32_t j = 0; reg.EnumKey(controller, j, 257, portName) == platform::ERROR_SUCCESS;
         ++j) {
      platform::RegKey port;
      if (reg.OpenKey(platform::Hive::LocalMachine, controllerPath + "\\" + portName, port) !=
          platform::ERROR_SUCCESS)
        continue;
      std::optional<std::string> id = platform::QueryString(reg, port, "Identifier", 1024);
      if (!id) continue;
      const int n = PortNumberOf(*id);
      LogMessage(kind_.logPortFound, *id, n);
      // A port without a slot is read and logged all the same; only its values are not kept.
      PortSlot ignored;
      PortSlot& slot = HasSlot(n) ? slots_[n - 1] : ignored;
      platform::RegData config;
      if (reg.QueryValue(port, "Configuration Data", 1024, config) != platform::ERROR_SUCCESS)
        continue;
      // A descriptor can hold several resources of one type; the last port range and the last
      // interrupt are the ones that stay in the slot.
      for (const PartialResource& r : ParseFullResourceDescriptor(config.data)) {
        if (r.type == CmResourceTypePort) {
          const uint32_t start = static_cast<uint32_t>(r.PortStart());
          LogMessage("port address: %04X", start);
          // The decoded start address is 64 bits wide, while x86 I/O ports need 16, so the low 16
          // bits are kept.
          slot.ioAddress = static_cast<uint16_t>(start);
          // On this path the number is stored together with the address, so a port without a port
          // resource leaves portNumber as it was.
          slot.portNumber = static_cast<uint8_t>(n);
        } else if (r.type == CmResourceTypeInterrupt) {
          slot.irq = static_cast<uint16_t>(r.InterruptLevel());
        }
      }
    }
  }
}

// Device details come from two keys of each entry: enumKey holds the port name, and configKey
// leads to the allocated resources.
void PortPart::Detect95() {
  const HardwareState& hw = Hardware();
  platform::Registry& reg = station_.registry();
  for (uint32_t i = 0; i < hw.deviceCount; ++i) {
    const DeviceEntry& entry = hw.devices[i];
    if (entry.partCode != kind_.partCode) continue;
    platform::RegKey key;
    if (reg.OpenKey(platform::Hive::LocalMachine, entry.enumKey, key) != platform::ERROR_SUCCESS)
      continue;
    std::optional<std::string> found = platform::QueryString(reg, key, "PortName", 256);
    if (found) LogMessage(kind_.logDeviceProcessed, *found);
    const std::string name = found.value_or("");
    // Accepts names of exactly four characters, such as COM2 or LPT1. This also drops a device
    // with no PortName, whose name is empty here, and a longer name such as COM10.
    if (name.size() != 4) continue;
    const int n = PortNumberOf(name);
    LogMessage(kind_.logPortFound, name, n);
    PortSlot ignored;
    PortSlot& slot = HasSlot(n) ? slots_[n - 1] : ignored;
    slot.portNumber = static_cast<uint8_t>(n);

    uint32_t ioBase = 0;
    if (QueryIoBase(station_, entry.configKey, ioBase)) {
      // The first nonzero address stays, so a second device with the same port name cannot replace
      // it. The IRQ below follows the same rule, and zero therefore doubles as "not yet set".
      if (slot.ioAddress == 0) slot.ioAddress = static_cast<uint16_t>(ioBase);
      LogMessage("    IO Base Address: %04X", ioBase);
    }
    uint32_t irq = 0;
    if (QueryIrq(station_, entry.configKey, irq)) {
      if (slot.irq == 0) slot.irq = static_cast<uint16_t>(irq);
      LogMessage("    IRQ: %d", irq);
    }
  }
}

int PortPart::Display(ReportSink& sink) {
  if (kind_.heading) {
    sink.AddLine(" ");
    sink.AddLine("Port Information:");
  }
  for (const PortSlot& slot : slots_) {
    if (slot.ioAddress != 0) sink.AddLine(kind_.addressLine, slot.portNumber, slot.ioAddress);
    // The kind picks the test: serial ports ask for an address, parallel ports for a nonzero IRQ.
    // A parallel port at 0378 without an IRQ thus gets only its address line.
    if (kind_.irqWithAddress ? slot.ioAddress != 0 : slot.irq != 0)
      sink.AddLine(kind_.irqLine, slot.portNumber, slot.irq);
  }
  return 1;
}

int PortPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  // Stops at the first slot without an address, so the instances written run from 1 without gaps.
  // Instance k + 1 is also the port number belonging to that slot.
  for (int k = 0; k < kSlots && slots_[k].ioAddress != 0; ++k) {
    const PortSlot& slot = slots_[k];
    const auto instance = static_cast<uint8_t>(k + 1);
    const auto id = static_cast<uint8_t>(partId_);
    // The first value that cannot be put ends the method with 0; values put before it are not
    // taken back.
    if (!file.PutValue(id, instance, 1, Format("%d", slot.portNumber)) ||
        !file.PutValue(id, instance, 3, Format("%04X", slot.ioAddress)) ||
        !file.PutValue(id, instance, 2, Format("%d", slot.irq)))
      return 0;
  }
  return 1;
}

}  // namespace kvx
