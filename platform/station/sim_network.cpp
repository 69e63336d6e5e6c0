// The network services of a simulated station, from [network]: host name and address, the
// IPX socket's own address, NetBIOS adapter status, connected disk resources, and the
// adapter device behind the NDIS query with the DOS device names it needs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/station/sim_dos_devices.h"
#include "platform/station/sim_services.h"

namespace platform {
namespace {

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string LineError(const IniFile& ini, const IniSection& section, std::string_view key,
                      std::string_view message) {
  return ini.Where(section.name, key) + ": " + std::string(key) + ": " + std::string(message);
}

// Hex digits, an even number of them; blanks, '-' and ':' between bytes are allowed.
bool ParseHexBytes(std::string_view text, Bytes& out) {
  out.clear();
  int nibbles = 0;
  uint8_t current = 0;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == ':') {
      if (nibbles % 2) return false;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    int v = std::isdigit(static_cast<unsigned char>(c))
                ? c - '0'
                : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    current = static_cast<uint8_t>((current << 4) | v);
    if (++nibbles % 2 == 0) out.push_back(current);
  }
  return nibbles % 2 == 0;
}

// A key of [network] holding exactly `size` hex bytes (any number when size is 0).
bool ReadHexKey(const IniFile& ini, const IniSection* section, std::string_view key,
                size_t size, std::optional<Bytes>& out, std::string& error) {
  out.reset();
  if (!section) return true;
  std::optional<std::string> value = section->Get(key);
  if (!value) return true;
  Bytes bytes;
  if (!ParseHexBytes(*value, bytes) || (size && bytes.size() != size) ||
      bytes.size() > 4096) {
    error = LineError(ini, *section, key,
                      size ? "expected " + std::to_string(size) + " bytes in hex digits"
                           : std::string("expected bytes in hex digits"));
    return false;
  }
  out = std::move(bytes);
  return true;
}

class SimNetwork : public Network {
 public:
  std::optional<std::string> GetHostName() override {
    if (!sockets_) return std::nullopt;
    return hostName_;
  }
  std::optional<std::string> GetHostAddress(std::string_view hostName) override {
    if (!sockets_ || !hostName_ || !ip_ || !SameText(hostName, *hostName_)) return std::nullopt;
    return ip_;
  }
  std::optional<IpxAddress> IpxOwnAddress() override {
    if (!sockets_) return std::nullopt;
    return ipx_;
  }
  uint8_t NetBiosReset(uint8_t lana) override {
    return netbios_ && lana == 0 ? NRC_GOODRET : NRC_ENVNOTDEF;
  }
  uint8_t NetBiosAdapterStatus(uint8_t lana, std::string_view callName, Bytes& status,
                               uint16_t size) override {
    status.clear();
    if (!netbios_ || lana != 0) return NRC_ENVNOTDEF;
    if (callName.empty() || callName[0] != '*') return NRC_SYSTEM;
    // ADAPTER_STATUS: the 6-byte address first, then counters and the name table, zero here.
    status.assign(std::min<size_t>(size, 60), 0);
    std::copy_n(netbios_->begin(), std::min(status.size(), netbios_->size()), status.begin());
    return NRC_GOODRET;
  }
  long WNetGetConnection(std::string_view localName, std::string& remoteName) override {
    remoteName.clear();
    for (const auto& [local, remote] : resources_) {
      if (SameText(local, localName)) {
        remoteName = remote;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_NOT_CONNECTED;
  }

  bool sockets_ = true;
  std::optional<std::string> hostName_, ip_;
  std::optional<IpxAddress> ipx_;
  std::optional<Bytes> netbios_;
  std::vector<std::pair<std::string, std::string>> resources_;  // "F:", "\\FS1\SYS"
};

class SimNdisDevice : public Device {
 public:
  explicit SimNdisDevice(Bytes address) : address_(std::move(address)) {}
  bool IoControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                 uint32_t& returned) override {
    returned = 0;
    constexpr uint32_t kQueryGlobalStats = 0x00170002;
    constexpr uint32_t kCurrentAddress = 0x01010102;
    if (code != kQueryGlobalStats || in.size() < 4) return false;
    uint32_t oid = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                   static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
    if (oid != kCurrentAddress || out.size() < address_.size()) return false;
    std::copy(address_.begin(), address_.end(), out.begin());
    returned = static_cast<uint32_t>(address_.size());
    return true;
  }

 private:
  Bytes address_;
};

}  // namespace

std::unique_ptr<SimDosDevices> SimDosDevices::Make(const SimContext& ctx, std::string& error) {
  auto dos = std::make_unique<SimDosDevices>();
  const IniSection* section = ctx.ini.Section("network");
  std::optional<Bytes> ndis;
  if (!ReadHexKey(ctx.ini, section, "ndis", 0, ndis, error)) return nullptr;
  if (ndis) {
    dos->hasNdis_ = true;
    dos->ndis_ = std::move(*ndis);
  }
  if (section) {
    for (size_t i = 0; i < section->entries.size(); ++i) {
      const auto& [key, value] = section->entries[i];
      if (key.size() > 4 && SameText(key.substr(0, 4), "dos.")) {
        dos->names_.emplace_back(key.substr(4), value);
        section->Accept(i);
      }
    }
  }
  return dos;
}

long SimDosDevices::Query(std::string_view name, std::string& target) const {
  target.clear();
  for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
    if (SameText(it->first, name)) {
      target = it->second;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

bool SimDosDevices::Define(std::string_view name, std::string_view target) {
  if (name.empty() || target.empty()) return false;
  names_.emplace_back(std::string(name), std::string(target));
  return true;
}

bool SimDosDevices::Remove(std::string_view name, std::string_view target) {
  for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
    if (SameText(it->first, name) && it->second == target) {
      names_.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

std::unique_ptr<Device> SimDosDevices::Open(std::string_view path, long* error) {
  if (error) *error = ERROR_FILE_NOT_FOUND;
  constexpr std::string_view kPrefix = "\\\\.\\";
  if (path.size() <= kPrefix.size() || path.substr(0, kPrefix.size()) != kPrefix)
    return nullptr;
  std::string target;
  if (Query(path.substr(kPrefix.size()), target) != ERROR_SUCCESS) return nullptr;
  if (!SameText(std::string_view(target).substr(0, 8), "\\Device\\") || !hasNdis_)
    return nullptr;
  if (error) *error = ERROR_SUCCESS;
  return std::make_unique<SimNdisDevice>(ndis_);
}

std::unique_ptr<Network> MakeSimNetwork(const SimContext& ctx, std::string& error) {
  auto net = std::make_unique<SimNetwork>();
  const IniSection* section = ctx.ini.Section("network");
  if (!section) return net;

  if (std::optional<std::string> sockets = section->Get("sockets")) {
    if (SameText(*sockets, "no")) {
      net->sockets_ = false;
    } else if (!SameText(*sockets, "yes")) {
      error = LineError(ctx.ini, *section, "sockets", "expected yes or no");
      return nullptr;
    }
  }
  net->hostName_ = section->Get("hostname");
  if ((net->ip_ = section->Get("ip"))) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(net->ip_->c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 ||
        a > 255 || b > 255 || c > 255 || d > 255) {
      error = LineError(ctx.ini, *section, "ip", "expected a dotted address");
      return nullptr;
    }
  }

  std::optional<Bytes> node, network;
  if (!ReadHexKey(ctx.ini, section, "ipx_node", 6, node, error) ||
      !ReadHexKey(ctx.ini, section, "ipx_net", 4, network, error) ||
      !ReadHexKey(ctx.ini, section, "netbios", 6, net->netbios_, error))
    return nullptr;
  if (node) {
    IpxAddress ipx;
    std::copy(node->begin(), node->end(), ipx.node.begin());
    if (network) std::copy(network->begin(), network->end(), ipx.network.begin());
    net->ipx_ = ipx;
  }

  for (size_t i = 0; i < section->entries.size(); ++i) {
    const auto& [key, value] = section->entries[i];
    if (key.size() > 9 && SameText(key.substr(0, 9), "resource.")) {
      std::string local = key.substr(9);
      if (local.size() == 1) local += ':';
      net->resources_.emplace_back(local, value);
      section->Accept(i);
    }
  }
  return net;
}

}  // namespace platform
