// Network identity and adapters. Adapters come from the NT network card key and its driver's
// resource map, or from the network devices of the Windows 95 device table; the rest from
// the domain lookups, the sockets service, the adapter address lookup and CALWIN32.DLL.
#include "detect/network.h"

#include "detect/domain_name.h"
#include "detect/hardware_registry.h"
#include "detect/nic_address.h"
#include "detect/resource_list.h"
#include "detect/text.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx {
namespace {

// Gathers the machine's network identity and its adapters, then reports them and writes them to
// the inventory. Detect picks one adapter scan by platform and then runs the domain, IP, adapter
// address and login server lookups. Each lookup is independent: one that fails leaves its field
// empty and the next still runs. Display and Write work from the stored fields, treating empty
// strings, major version 0 and zero adapter resources as not known, though Write still stores
// empty strings.
constexpr const char* kNetworkCard1 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1";
constexpr int32_t kNetworkCode = 2;

}  // namespace

CNet::CNet(platform::Station& station) : Part(3, "Net"), station_(station) {}

int CNet::Detect() {
  if (Hardware().IsWindowsNT)
    AdaptersNT();
  else
    Adapters95();

  std::string domain;
  // The lookups are told apart by the last argument, 0 for the machine and 1 for the user. The
  // string is cleared in between so that nothing from the first can carry over into the second.
  if (GetDomainName(station_, domain, 0)) machineDomain = Cut(domain, 63);
  domain.clear();
  if (GetDomainName(station_, domain, 1)) userDomain = Cut(domain, 63);

  GetIpAddress();

  std::string segment;
  // The segment is filled by the IPX lookup alone, so it can stay empty while the adapter address
  // is found by another source.
  GetNicAddress(station_, nicAddress, &segment);
  nicAddress = Cut(nicAddress, 31);
  networkSegment = Cut(segment, 63);

  GetLoginServer();
  return 1;
}

void CNet::AdaptersNT() {
  platform::Registry& reg = station_.registry();
  platform::RegKey card;
  if (reg.OpenKey(platform::Hive::LocalMachine, kNetworkCard1, card) != platform::ERROR_SUCCESS)
    return;
  // Slot 0 counts as an adapter only when a description exists. Display and Write go by
  // lanCardCount, so the port and IRQ found below are shown only in that case.
  if (auto desc = platform::QueryString(reg, card, "Description", 2048)) {
    lanCards[0].vendorName = Cut(*desc, 127);
    lanCardCount = 1;
  }
  auto product = platform::QueryString(reg, card, "ProductName", 2048);
  auto service = platform::QueryString(reg, card, "ServiceName", 2048);
  // Both names are needed to reach the resource list: the product name selects the key, and the
  // service name selects the value inside it.
  if (!product || !service) return;

  platform::RegKey map;
  if (reg.OpenKey(platform::Hive::LocalMachine, "HARDWARE\\RESOURCEMAP\\OtherDrivers\\" + *product,
                  map) != platform::ERROR_SUCCESS)
    return;
  platform::RegData list;
  // For a service named "Abc1" the value read is "\Device\Abc1.Raw".
  if (reg.QueryValue(map, Format("\\Device\\%s.Raw", *service), 2048, list) !=
      platform::ERROR_SUCCESS)
    return;
  // A driver may list several ports or interrupts. Each match overwrites the one before it, so the
  // last of each type is kept.
  for (const PartialResource& r : ParseResourceList(list.data)) {
    if (r.type == CmResourceTypePort) {
      lanCards[0].ioBase = static_cast<uint16_t>(r.PortStart());
      LogMessage("lancard address: %04X", lanCards[0].ioBase);
    } else if (r.type == CmResourceTypeInterrupt) {
      lanCards[0].irq = static_cast<uint16_t>(r.InterruptLevel());
      LogMessage("lancard irq: %d", lanCards[0].irq);
    }
  }
}

void CNet::Adapters95() {
  platform::Registry& reg = station_.registry();
  const HardwareState& hw = Hardware();
  for (uint32_t i = 0; i < hw.deviceCount; ++i) {
    const DeviceEntry& entry = hw.devices[i];
    if (entry.partCode != kNetworkCode) continue;
    platform::RegKey key;
    if (reg.OpenKey(platform::Hive::LocalMachine, entry.enumKey, key) != platform::ERROR_SUCCESS)
      continue;
    std::optional<std::string> desc = platform::QueryString(reg, key, "DeviceDesc", 256);
    if (desc) LogMessage("processing lan card: %s", *desc);
    // The check precedes the array access, so lanCardCount is a valid index from 0 to 7 below. A
    // ninth adapter is logged if it has a description, but not stored.
    if (lanCardCount >= kMaxLanCards) break;

    LanCard& lan = lanCards[lanCardCount];
    lan.vendorName = Cut(desc.value_or(""), 127);
    uint32_t value = 0;
    if (QueryIoBase(station_, entry.configKey, value)) {
      lan.ioBase = static_cast<uint16_t>(value);
      LogMessage("lancard %d IO Base Address: %04X", lanCardCount, lan.ioBase);
    }
    // Cleared so that the I/O base found above can't be left in the variable for the IRQ query.
    value = 0;
    if (QueryIrq(station_, entry.configKey, value)) {
      lan.irq = static_cast<uint16_t>(value);
      LogMessage("lancard %d IRQ: %d", lanCardCount, lan.irq);
    }
    // The slot is counted even when the description, I/O base or IRQ is missing, because the
    // device entry alone shows that an adapter exists.
    ++lanCardCount;
  }
}

void CNet::GetIpAddress() {
  platform::Network& net = station_.network();
  std::optional<std::string> host = net.GetHostName();
  // A host name longer than 100 characters is not looked up, and ipAddress stays as it was.
  if (!host || host->size() > 100) return;
  if (auto address = net.GetHostAddress(*host)) ipAddress = Cut(*address, 31);
}

void CNet::GetLoginServer() {
  platform::Libraries& libs = station_.libraries();
  {
    // This block checks that the library loads and initializes. Its pointer goes out of scope at
    // the closing brace, so the steps below load the library again and repeat the initialization.
    // The cast gives null when loading failed or another kind of library came back.
    auto nw = std::dynamic_pointer_cast<platform::NetWareLibrary>(libs.LoadLibrary("CALWIN32.DLL"));
    if (!nw || !nw->HasExport("NWCallsInit") || nw->NWCallsInit(nullptr, nullptr) != 0) return;
  }
  auto nw = std::dynamic_pointer_cast<platform::NetWareLibrary>(libs.LoadLibrary("CALWIN32.DLL"));
  if (!nw || !nw->HasExport("NWGetPrimaryConnectionID") || !nw->HasExport("NWGetFileServerName") ||
      !nw->HasExport("NWCallsInit"))
    return;
  uint32_t connection = 0;
  std::string server;
  // The calls depend on each other: initialization comes first, then the primary connection, whose
  // number is needed to ask for the server name. A nonzero result means failure.
  if (nw->NWCallsInit(nullptr, nullptr) != 0 || nw->NWGetPrimaryConnectionID(connection) != 0)
    return;
  if (nw->NWGetFileServerName(connection, server) == 0) loginServer = Cut(server, 127);
}

void CNet::DisplayNetworkTable(ReportSink& sink, bool withDriver) const {
  auto text = [&](const char* format, const std::string& value) {
    if (!value.empty()) sink.AddLine(format, value);
  };
  // Only the major number decides whether a version is set, so 0.5 would be left out. The minor
  // number is padded to two digits: 3 and 1 print as "3.01".
  auto version = [&](const char* format, const VersionPair& v) {
    if (v.major != 0) sink.AddLine(format, v.major, v.minor);
  };
  sink.AddLine(" ");
  sink.AddLine("Network Information:");
  if (netbiosAvailable != 255)
    sink.AddLine("NetBIOS Available....................%s", netbiosAvailable ? "YES" : "NO");
  text("Network Name.........................%s", networkName);
  text("Login Server.........................%s", loginServer);
  text("NIC Address..........................%s", nicAddress);
  text("IP Address...........................%s", ipAddress);
  text("Network Segment......................%s", networkSegment);
  text("Machine Domain Name..................%s", machineDomain);
  text("User Domain Name.....................%s", userDomain);
  version("Shell Version........................%d.%02d", shellVersion);
  version("IPX Version..........................%d.%02d", ipxVersion);
  version("IPXODI Version.......................%d.%02d", ipxodiVersion);
  version("SPX Version..........................%d.%02d", spxVersion);
  version("LSL Version..........................%d.%02d", lslVersion);
  version("VLM Version..........................%d.%02d", vlmVersion);
  if (withDriver) text("Windows Network Driver...............%s", networkDriver);
}

int CNet::Display(ReportSink& sink) {
  // The table depends on one of the two addresses. A machine with only a domain or login server
  // gets no table here, although Write still stores those values.
  if (!nicAddress.empty() || !ipAddress.empty()) DisplayNetworkTable(sink, true);
  if (lanCardCount > 0) {
    sink.AddLine(" ");
    sink.AddLine("LAN Card Information:");
    // Adapters are numbered from 1 for the reader and stored from 0. The second condition keeps
    // the index inside the array whatever lanCardCount holds.
    for (int n = 1; n <= lanCardCount && n <= kMaxLanCards; ++n) {
      const LanCard& lan = lanCards[n - 1];
      if (!lan.vendorName.empty())
        sink.AddLine("Lan Card %2d Vendor Name..............%s", n, lan.vendorName);
      if (lan.driverVersion.major != 0)
        sink.AddLine("Lan Card %2d Driver Version...........%d.%02d", n, lan.driverVersion.major,
                     lan.driverVersion.minor);
      if (lan.ioBase != 0) sink.AddLine("Lan Card %2d Base IO..................%04Xh", n, lan.ioBase);
      if (lan.irq != 0) sink.AddLine("Lan Card %2d IRQ......................%d", n, lan.irq);
    }
  }
  return 1;
}

int CNet::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  for (int n = 1; n <= lanCardCount && n <= kMaxLanCards; ++n) {
    const LanCard& lan = lanCards[n - 1];
    const auto inst = static_cast<uint8_t>(n);
    if (lan.driverVersion.major != 0 &&
        !file.PutValue(2, inst, 1,
                       Format("%02d.%02d", lan.driverVersion.major, lan.driverVersion.minor)))
      return 0;
    // Unlike the report, the inventory gets the base in lower-case hexadecimal without a suffix:
    // 0x300 is written as "0300", not "0300h".
    if (lan.ioBase != 0 && !file.PutValue(2, inst, 2, Format("%04x", lan.ioBase))) return 0;
    if (lan.irq != 0 && !file.PutValue(2, inst, 3, Format("%d", lan.irq))) return 0;
    if (!file.PutValue(2, inst, 4, lan.vendorName)) return 0;
  }

  auto version = [&](uint8_t attribute, const VersionPair& v, bool condition) {
    // A skipped version returns 1, the same as a successful write, so the chain of conditions
    // below goes on.
    if (!condition || v.major == 0) return 1;
    return file.PutValue(3, 1, attribute, Format("%02d.%02d", v.major, v.minor));
  };
  // networkType starts at 255, so the IPX, SPX, IPXODI, LSL and VLM versions are left out unless
  // it has become 4. The shell version does not depend on it.
  const bool netware = networkType == 4;
  // The || chain runs from left to right and stops at the first failure. Values accepted before
  // that point have already been handed to the file.
  if (!file.PutValue(3, 1, 1, networkSegment) || !file.PutValue(3, 1, 13, machineDomain) ||
      !file.PutValue(3, 1, 19, userDomain) || !file.PutValue(3, 1, 2, nicAddress) ||
      !version(3, shellVersion, true) || !version(4, ipxVersion, netware) ||
      !version(5, spxVersion, netware) || !version(6, ipxodiVersion, netware) ||
      !version(7, lslVersion, netware) || !version(14, vlmVersion, netware) ||
      !file.PutValue(3, 1, 8, ipAddress) || !file.PutValue(3, 1, 10, networkName) ||
      !file.PutValue(3, 1, 11, loginServer))
    return 0;
  if (netbiosAvailable != 255 && !file.PutValue(3, 1, 12, netbiosAvailable ? "YES" : "NO"))
    return 0;
  return 1;
}

}  // namespace kvx
