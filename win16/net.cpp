/*
 * Finds out which network a 16-bit station runs, collects its facts, and reports or stores them.
 * NetWare is tried first and LAN Manager second, and the choice in networkType decides which set
 * of facts Detect gathers and which attributes Write puts. The NetWare versions come from a
 * diagnostics session that has to stay open until the facts are read. The LAN Manager facts
 * combine the workstation information, NetBIOS and the state left by the NDIS initialisation.
 */
#include "win16/net.h"

#include "detect/text.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"
#include "win16/ini_file.h"
#include "win16/lanman.h"
#include "win16/netware.h"

namespace kvx::win16 {

namespace {

// The byte pair of a diagnostics answer; nothing when the component is not in the list, the
// call fails or the completion code is not 0.
template <typename Query>
bool Diagnose(platform::Station& station, uint8_t component, Query query,
              platform::DiagnosticsAnswer& answer) {
  auto ipx = IpxLibrary(station);
  // The session handle and the component list in this shared state are filled by NOVInitialize, so
  // queries work only between it and NOVEndDiagnostics.
  NetWareState& s = NetWare();
  if (!ipx) return false;
  const uint8_t offset = ipx->FindComponentOffset(s.components, component);
  // 255 means that the component is not listed.
  if (offset == 255) return false;
  return (ipx.get()->*query)(s.diagnostics, offset, answer) == 0 && answer[0] == 0;
}

// Stops at a zero, after max characters or at the end of the answer, so a start beyond the end
// gives an empty text.
std::string TextAt(const platform::DiagnosticsAnswer& a, size_t at, size_t max) {
  std::string text;
  for (size_t i = at; i < a.size() && text.size() < max && a[i] != 0; ++i) text += static_cast<char>(a[i]);
  return text;
}

}  // namespace

CNet::CNet(platform::Station& station) : kvx::CNet(station), station_(station) {}

// The two NetWare calls report in opposite ways: NovIsNetwork gives 1 when IPX is there,
// NOVInitialize gives 0 on success. If either fails, LAN Manager still gets its turn. Returns 0
// when neither network answers.
int CNet::InitializeNetwork() {
  if (NovIsNetwork(station_) && NOVInitialize(station_) == 0) {
    networkType = kNetWare;
    return 1;
  }
  // The NDIS initialisation runs when the protocol manager is there; it decides nothing.
  if (NdisPresent(station_)) NdisInitialize(station_);
  if (LanManWorkstationTest(station_)) {
    networkType = kLanManager;
    return 1;
  }
  return 0;
}

int CNet::Detect() {
  if (!InitializeNetwork()) {
    LogMessage("CNet::Detect: network initialization failed");
    // A station without a network is a normal result, not a failed detection.
    return 1;
  }
  netbiosAvailable = NetBiosPresent(station_) ? 1 : 0;
  networkName = networkType == kNetWare ? "Novell NetWare" : "Microsoft Lan Manager/NT Server";
  if (networkType == kNetWare)
    NetWareFacts();
  else
    LanManagerFacts();

  std::string systemIni;
  if (FindSystemIni(station_, systemIni) == 0) {
    std::string driver;
    // Taken only when the INI lookup returns a positive count; otherwise the field keeps its
    // value.
    if (ReadIniValue(station_, "boot.description", "network.drv", "", driver, 256, systemIni) > 0)
      networkDriver = driver;
  }
  // The session ends only now because NetWareFacts queries through it.
  if (networkType == kNetWare) NOVEndDiagnostics(station_);
  return 1;
}

void CNet::NetWareFacts() {
  const NetWareState& s = NetWare();
  if (auto client = NetWareClient(station_)) {
    uint16_t connection = 0;
    std::string server;
    if (client->NWGetPrimaryConnectionID(connection) == 0 &&
        client->NWGetFileServerName(connection, server) == 0)
      loginServer = Cut(server, 127);
  }
  // The first four bytes of an IPX address are the network number and the next six the node, which
  // is the card's address.
  const auto& a = s.address;
  nicAddress = Format("%02X%02X%02X%02X%02X%02X", a[4], a[5], a[6], a[7], a[8], a[9]);
  networkSegment = Format("%02X%02X%02X%02X", a[0], a[1], a[2], a[3]);

  // One buffer serves all the queries, so it is read only after Diagnose has returned true for
  // that query. A failed query leaves its version as it was.
  platform::DiagnosticsAnswer answer{};
  if (Diagnose(station_, 3, &platform::IpxLibrary16::GetShellVersionInfo, answer))
    shellVersion = {answer[7], answer[6]};
  if (Diagnose(station_, 0, &platform::IpxLibrary16::GetIPXSPXVersion, answer)) {
    ipxVersion = {answer[6], answer[7]};
    spxVersion = {answer[8], answer[9]};
  }
  if (Diagnose(station_, 0, &platform::IpxLibrary16::GetLSLVersion, answer))
    lslVersion = {answer[10], answer[11]};
  if (Diagnose(station_, 2, &platform::IpxLibrary16::GetShellDriverConfig, answer))
    vlmVersion = {answer[30], answer[31]};

  // NOVInitialize has already fetched this answer and succeeds only with it, so no new query is
  // needed.
  const platform::DiagnosticsAnswer& config = s.shellDriverConfig;
  adapter.driverVersion = {config[30], config[31]};
  // Low byte first: 00h and 03h give 0300h.
  adapter.ioBase = static_cast<uint16_t>(config[114] | config[115] << 8);
  adapter.irq = config[133];
  adapter.vendorName = Cut(TextAt(config, 34, 127), 127);
}

void CNet::LanManagerFacts() {
  // A failed query and an empty name are treated alike: both fall back to the domain controller.
  std::string server = LanManText(station_, 1, 72, 127).value_or("");
  if (server.empty()) server = LanManDomainController(station_);
  loginServer = Cut(server, 127);

  if (auto status = NetBiosAdapterStatus(station_)) {
    const auto& b = *status;
    // The status begins with the six bytes of the unit id.
    nicAddress = Format("%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    LogMessage("NETBIOS NIC Address: %s", nicAddress);
  } else {
    LogMessage("unable to get NIC address from NetBIOS");
  }

  if (NdisPresent(station_)) {
    const std::string directory = ProtocolIniPath(station_);
    if (!directory.empty()) {
      // The protocol manager names the directory that holds PROTOCOL.INI.
      std::string address;
      if (ReadIniValue(station_, "TCPIP_XIF", "IPADDRESS0", "", address, 64,
                       directory + "PROTOCOL.INI") > 0)
        ipAddress = Cut(address, 31);
    }
  }
  // Under LAN Manager this field holds a text of the workstation information, not a network
  // number; Write therefore puts it under attribute 13 instead of 1.
  networkSegment = Cut(LanManText(station_, 10, 14, 63).value_or(""), 63);
  // The shell version carries the NDIS version here. It was filled by NdisInitialize during
  // InitializeNetwork, which runs under the same NdisPresent test.
  if (NdisPresent(station_)) shellVersion = {Ndis().major, Ndis().minor};

  if (auto status = NetBiosAdapterStatus(station_)) {
    const auto& b = *status;
    // A major number of 0 becomes 1, because Display and Write leave out a version whose major is
    // 0.
    adapter.driverVersion = {static_cast<uint16_t>(b[6] == 0 ? 1 : b[6]), static_cast<uint16_t>(b[9] & 0xF0)};
    LogMessage("NetBIOS driver version: %d.%d", adapter.driverVersion.major, adapter.driverVersion.minor);
  } else {
    LogMessage("unable to get NetBIOS driver version");
  }
  if (NdisPresent(station_)) adapter.irq = Ndis().irq;
  if (NdisPresent(station_)) adapter.vendorName = Cut(Ndis().description, 127);
}

int CNet::Display(ReportSink& sink) {
  // Prints a line only when there is a value for it.
  auto text = [&](const char* format, const std::string& value) {
    if (!value.empty()) sink.AddLine(format, value);
  };
  // Both headings always; the adapter's lines carry no number.
  DisplayNetworkTable(sink, false);
  sink.AddLine(" ");
  sink.AddLine("LAN Card Information:");
  if (adapter.driverVersion.major != 0)
    sink.AddLine("Lan Card Driver Version..............%d.%02d", adapter.driverVersion.major,
                 adapter.driverVersion.minor);
  if (adapter.ioBase != 0) sink.AddLine("Lan Card Base IO.....................%04Xh", adapter.ioBase);
  if (adapter.irq != 0) sink.AddLine("Lan Card IRQ.........................%d", adapter.irq);
  text("Lan Card Vendor Name.................%s", adapter.vendorName);
  text("Windows Network Driver...............%s", networkDriver);
  return 1;
}

int CNet::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  // Returns true when there is nothing to write, so false means that a value could not be put. It
  // takes part and attribute and adds instance 1 itself, unlike the direct PutValue calls. Version
  // 3.1 is stored as "03.01".
  auto version = [&](uint8_t part, uint8_t attribute, const VersionPair& v, bool condition) {
    if (!condition || v.major == 0) return true;
    return file.PutValue(part, 1, attribute, Format("%02d.%02d", v.major, v.minor)) != 0;
  };
  const bool netware = networkType == kNetWare;
  if (!version(2, 1, adapter.driverVersion, true) ||
      (adapter.ioBase != 0 && !file.PutValue(2, 1, 2, Format("%04x", adapter.ioBase))) ||
      (adapter.irq != 0 && !file.PutValue(2, 1, 3, Format("%d", adapter.irq))) ||
      !file.PutValue(2, 1, 4, adapter.vendorName))
    return 0;
  // The attribute depends on the network: 1 for the NetWare segment, 13 for the LAN Manager text.
  // With no network neither is written.
  if (networkType != kNone && !file.PutValue(3, 1, netware ? 1 : 13, networkSegment)) return 0;
  if (!file.PutValue(3, 1, 2, nicAddress) || !version(3, 3, shellVersion, true) ||
      !version(3, 4, ipxVersion, netware) || !version(3, 5, spxVersion, netware) ||
      !version(3, 6, ipxodiVersion, netware) || !version(3, 7, lslVersion, netware) ||
      !version(3, 14, vlmVersion, netware) || !file.PutValue(3, 1, 8, ipAddress) ||
      !file.PutValue(3, 1, 9, networkDriver) || !file.PutValue(3, 1, 10, networkName) ||
      !file.PutValue(3, 1, 11, loginServer))
    return 0;
  // 255 stands for not determined and is left out; any other value except 0 is written as "YES".
  if (netbiosAvailable != 255 && !file.PutValue(3, 1, 12, netbiosAvailable ? "YES" : "NO")) return 0;
  return 1;
}

}  // namespace kvx::win16
