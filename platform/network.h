// Network services: host name and address lookup (sockets), the IPX socket's own address,
// NetBIOS, and connected disk resources (MPR).
#pragma once
#include <array>
#include <cstdint>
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
};

}  // namespace platform
