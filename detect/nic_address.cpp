// The network adapter address lookup shared by the station identity and the network part.
// Sources, in order: the IPX socket's own address, the NDIS adapter query on Windows NT,
// then the NetBIOS adapter status.
#include "detect/nic_address.h"

#include <array>
#include <cstdint>

#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "framework/format.h"
#include "platform/station.h"

namespace kvx {
namespace {

// Finds a network adapter's address and gives it as 12 hex digits. Each helper tries one source
// and returns 1 only if it delivered an address, leaving its output unchanged otherwise.
// GetNicAddress combines them, and on Windows NT a later source can replace the address that IPX
// supplied.
constexpr uint32_t kIoctlNdisQueryGlobalStats = 0x00170002;
constexpr uint32_t kOid8023CurrentAddress = 0x01010102;
constexpr uint32_t kNdisBufferSize = 4096;
constexpr uint16_t kAdapterStatusSize = 600;

// Reads exactly six bytes without a length check, so callers must make sure that many are there.
std::string FormatNode(const uint8_t* b) {
  return Format("%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}

int GetIpxAddress(platform::Station& station, std::string& address, std::string* segment) {
  std::optional<platform::IpxAddress> own = station.network().IpxOwnAddress();
  if (!own) return 0;
  address = FormatNode(own->node.data());
  if (segment) {
    const auto& n = own->network;
    *segment = Format("%02X%02X%02X%02X", n[0], n[1], n[2], n[3]);
  }
  return 1;
}

int GetNdisAddress(platform::Station& station, std::string& address) {
  std::optional<std::string> service = platform::QueryString(
      station.registry(), platform::Hive::LocalMachine,
      "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1", "ServiceName", 256);
  if (!service || service->empty()) return 0;

  platform::DeviceIo& devices = station.devices();
  const std::string rawTarget = "\\Device\\" + *service;
  bool defined = false;
  std::string target;
  long rc = devices.QueryDosDevice(*service, target);
  // The service may have no DOS device name yet. A temporary one is defined then, and `defined`
  // records that it must be removed, so a name that already existed is left in place.
  if (rc == platform::ERROR_FILE_NOT_FOUND) {
    if (!devices.DefineDosDevice(*service, rawTarget)) return 0;
    defined = true;
  } else if (rc != platform::ERROR_SUCCESS) {
    return 0;
  }

  int found = 0;
  // The device lives only inside this if statement, so it is closed before the temporary name is
  // removed.
  if (std::unique_ptr<platform::Device> device = devices.OpenDevice("\\\\.\\" + *service)) {
    // The object identifier is passed low byte first: 0x01010102 becomes 02 01 01 01.
    const std::array<uint8_t, 4> oid = {
        static_cast<uint8_t>(kOid8023CurrentAddress & 0xFF),
        static_cast<uint8_t>((kOid8023CurrentAddress >> 8) & 0xFF),
        static_cast<uint8_t>((kOid8023CurrentAddress >> 16) & 0xFF),
        static_cast<uint8_t>(kOid8023CurrentAddress >> 24)};
    std::vector<uint8_t> out(kNdisBufferSize);
    uint32_t returned = 0;
    if (device->IoControl(kIoctlNdisQueryGlobalStats, oid, out, returned) && returned == 6) {
      address = FormatNode(out.data());
      found = 1;
    }
  }
  if (defined) devices.RemoveDosDevice(*service, rawTarget);
  return found;
}

int GetNetBiosAddress(platform::Station& station, std::string& address) {
  platform::Network& net = station.network();
  net.NetBiosReset(0);
  platform::Bytes status;
  // NetBIOS names have 16 characters. An asterisk padded with 15 spaces asks for the status of the
  // local adapter.
  const std::string callName = "*" + std::string(15, ' ');
  if (net.NetBiosAdapterStatus(0, callName, status, kAdapterStatusSize) !=
      platform::NRC_GOODRET)
    return 0;
  // The status block begins with the six-byte adapter address, so a shorter reply can't be
  // formatted.
  if (status.size() < 6) return 0;
  address = FormatNode(status.data());
  LogMessage("NETBIOS NIC address: %s", address);
  return 1;
}

}  // namespace

void GetNicAddress(platform::Station& station, std::string& address, std::string* segment) {
  address.clear();
  int decided = GetIpxAddress(station, address, segment);
  if (Hardware().IsWindowsNT) {
    std::string ndis;
    // On Windows NT this replaces the IPX verdict. If the NDIS query fails, NetBIOS is asked even
    // though IPX answered, and the IPX address remains only if NetBIOS fails too.
    decided = GetNdisAddress(station, ndis);
    if (decided) address = ndis;
  }
  if (!decided || address.empty()) {
    std::string netbios;
    if (GetNetBiosAddress(station, netbios)) address = netbios;
  }
}

}  // namespace kvx
