// Network services: host name and address lookup (sockets), the IPX socket's own address,
// NetBIOS, and the resources of the multiple-provider router (MPR): connected disk resources,
// the enumeration of connected and global resources, and the resource information.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

struct IpxAddress {
  std::array<uint8_t, 4> network{};
  std::array<uint8_t, 6> node{};
  uint16_t socket = 0;
};

enum : uint8_t {
  NRC_GOODRET = 0x00,
  NRC_BRIDGE = 0x23,
  NRC_ENVNOTDEF = 0x34,
  NRC_SYSTEM = 0x40,
};

enum : long {
  ERROR_BAD_NET_NAME = 67,
  ERROR_NOT_CONTAINER = 1207,
};

enum : uint32_t {
  RESOURCE_CONNECTED = 1,
  RESOURCE_GLOBALNET = 2,
  RESOURCETYPE_ANY = 0,
  RESOURCETYPE_DISK = 1,
  RESOURCEUSAGE_CONNECTABLE = 1,
  RESOURCEUSAGE_CONTAINER = 2,
  RESOURCEDISPLAYTYPE_GENERIC = 0,
  RESOURCEDISPLAYTYPE_DOMAIN = 1,
  RESOURCEDISPLAYTYPE_SERVER = 2,
  RESOURCEDISPLAYTYPE_SHARE = 3,
  RESOURCEDISPLAYTYPE_NETWORK = 6,
};

// NETRESOURCE; an empty text stands for a null pointer.
struct NetResource {
  uint32_t scope = 0, type = 0, displayType = 0, usage = 0;
  std::string localName, remoteName, comment, provider;
};
// The bytes a NETRESOURCE takes in a caller's buffer: the structure and its texts.
uint32_t NetResourceSize(const NetResource& resource);

// An open enumeration (WNetOpenEnum .. WNetCloseEnum).
class NetEnumeration {
 public:
  virtual ~NetEnumeration() = default;
  // WNetEnumResource with a buffer of `bufferSize` bytes: as many of the next resources as fit
  // (ERROR_SUCCESS), ERROR_MORE_DATA with `needed` when not even the next one fits, or
  // ERROR_NO_MORE_ITEMS at the end.
  virtual long Next(uint32_t bufferSize, std::vector<NetResource>& batch, uint32_t& needed) = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  virtual std::optional<std::string> GetHostName() = 0;
  // The first address of the host name lookup as dotted text.
  virtual std::optional<std::string> GetHostAddress(std::string_view hostName) = 0;
  // Sockets 1.1 with IPX: the address a datagram socket bound to socket 0 reads back.
  virtual std::optional<IpxAddress> IpxOwnAddress() = 0;
  // NetBIOS commands 0x32 (reset) and 0x33 (adapter status) on a LAN adapter; the return
  // code, NRC_GOODRET on success. Status fills at most `size` bytes.
  virtual uint8_t NetBiosReset(uint8_t lana) = 0;
  virtual uint8_t NetBiosAdapterStatus(uint8_t lana, std::string_view callName, Bytes& status,
                                       uint16_t size) = 0;
  // WNetGetConnection: the remote name of a connected local device ("F:").
  virtual long WNetGetConnection(std::string_view localName, std::string& remoteName) = 0;
  // WNetOpenEnum: RESOURCE_CONNECTED lists the connected resources; RESOURCE_GLOBALNET the
  // resources inside `container` (null: the top level, one network per provider).
  virtual long WNetOpenEnum(uint32_t scope, uint32_t type, uint32_t usage,
                            const NetResource* container, std::unique_ptr<NetEnumeration>& out) {
    (void)scope, (void)type, (void)usage, (void)container;
    out.reset();
    return ERROR_NO_NETWORK;
  }
  // WNetGetResourceInformation: the network resource that `remoteName` names or lies in, and
  // in `system` the rest of the path behind that resource.
  virtual long WNetGetResourceInformation(std::string_view remoteName, NetResource& info,
                                          std::string& system) {
    (void)remoteName;
    info = NetResource{};
    system.clear();
    return ERROR_NO_NETWORK;
  }
};

}  // namespace platform
