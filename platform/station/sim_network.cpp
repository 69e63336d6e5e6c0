// The network services of a simulated station, from [network]: host name and address, the
// IPX socket's own address, NetBIOS adapter status, connected disk resources, and the
// adapter device behind the NDIS query with the DOS device names it needs; from [mpr] the
// network neighbourhood behind the resource enumeration and the resource information.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/station/sim_dos_devices.h"
#include "platform/station/sim_services.h"

namespace platform {
namespace {

// Compares without regard to case; resource names, device names and ini keys here all go through
// it. The sizes must be compared first, as std::equal reads as many characters from `b` as `a`
// has. The casts keep characters above 127 from reaching tolower as negative values.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Puts the place of the key in front of the message, so every refusal in this file reads the same
// way.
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
      // A separator may not split a byte: "12-34" is accepted, "1-234" is not, because one digit
      // is still waiting for its partner.
      if (nibbles % 2) return false;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    int v = std::isdigit(static_cast<unsigned char>(c))
                ? c - '0'
                : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    // No reset is needed between bytes: the cast to 8 bits pushes older digits out. "1B2C" goes
    // through 01, 1B, B2, 2C, and only the second and fourth are stored.
    current = static_cast<uint8_t>((current << 4) | v);
    if (++nibbles % 2 == 0) out.push_back(current);
  }
  return nibbles % 2 == 0;
}

// A key of [network] holding exactly `size` hex bytes (any number when size is 0).
bool ReadHexKey(const IniFile& ini, const IniSection* section, std::string_view key,
                size_t size, std::optional<Bytes>& out, std::string& error) {
  // True means no error, not that a value was found: without the section or the key `out` is
  // simply left unset, and callers must test it.
  out.reset();
  if (!section) return true;
  std::optional<std::string> value = section->Get(key);
  if (!value) return true;
  Bytes bytes;
  // The 4096 limit matters for size 0, where any number of bytes is accepted. An empty text then
  // gives a value that is set but holds no bytes.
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

// A resource of the network neighbourhood ([mpr]).
struct KnownResource {
  std::string id;
  uint32_t displayType = 0;
  std::string provider, remoteName;
  std::string container;  // id of the containing resource; empty: the top level
};

// The remote name equals `path` or is a leading part of it up to a backslash.
bool Covers(std::string_view remote, std::string_view path) {
  // The size test comes before the comparison so that a path shorter than the remote name is
  // turned away at once.
  if (remote.empty() || remote.size() > path.size() || !SameText(remote, path.substr(0, remote.size())))
    return false;
  // The backslash keeps names apart that merely begin alike: \\FS1 covers \\FS1\SYS but not
  // \\FS10. The middle test is reached only when `path` is longer, so the index is in range.
  return remote.size() == path.size() || path[remote.size()] == '\\' || remote.back() == '\\';
}

// Walks its own list of items, so an enumeration stays valid whatever happens to the network
// object after WNetOpenEnum.
class ListEnumeration : public NetEnumeration {
 public:
  explicit ListEnumeration(std::vector<NetResource> items) : items_(std::move(items)) {}
  // Hands out as many whole items as fit and remembers where it stopped. With items of 100 bytes
  // each and a buffer of 250, the first call gives two and the next call goes on with the third.
  long Next(uint32_t bufferSize, std::vector<NetResource>& batch, uint32_t& needed) override {
    batch.clear();
    needed = 0;
    if (next_ >= items_.size()) return ERROR_NO_MORE_ITEMS;
    uint32_t used = 0;
    while (next_ < items_.size()) {
      const uint32_t size = NetResourceSize(items_[next_]);
      if (used + size > bufferSize) break;
      used += size;
      batch.push_back(items_[next_++]);
    }
    if (batch.empty()) {
      // Not even one item fitted. It is not consumed, so the caller can come back with `needed`
      // bytes and receive it; the index is valid because the end was ruled out at the top.
      needed = NetResourceSize(items_[next_]);
      return ERROR_MORE_DATA;
    }
    return ERROR_SUCCESS;
  }

 private:
  std::vector<NetResource> items_;
  size_t next_ = 0;
};

// MakeSimNetwork and ReadNeighbourhood fill the fields directly, then the object is handed out as
// a plain Network and its methods only read them. Drive connections and the neighbourhood are
// separate lists; Lookup joins them by remote name.
class SimNetwork : public Network {
 public:
  std::optional<std::string> GetHostName() override {
    if (!sockets_) return std::nullopt;
    return hostName_;
  }
  std::optional<std::string> GetHostAddress(std::string_view hostName) override {
    // Only the station's own name resolves, and only when both name and address are configured.
    if (!sockets_ || !hostName_ || !ip_ || !SameText(hostName, *hostName_)) return std::nullopt;
    return ip_;
  }
  std::optional<IpxAddress> IpxOwnAddress() override {
    if (!sockets_) return std::nullopt;
    return ipx_;
  }
  uint8_t NetBiosReset(uint8_t lana) override {
    // There is one adapter, number 0, and it exists when the netbios key is given.
    return netbios_ && lana == 0 ? NRC_GOODRET : NRC_ENVNOTDEF;
  }
  uint8_t NetBiosAdapterStatus(uint8_t lana, std::string_view callName, Bytes& status,
                               uint16_t size) override {
    status.clear();
    if (!netbios_ || lana != 0) return NRC_ENVNOTDEF;
    // Only a call name starting with '*', which asks for the local adapter, is answered; there are
    // no remote ones.
    if (callName.empty() || callName[0] != '*') return NRC_SYSTEM;
    // ADAPTER_STATUS: the 6-byte address first, then counters and the name table, zero here.
    status.assign(std::min<size_t>(size, 60), 0);
    // Limited by both lengths: a 4-byte buffer gets the first 4 bytes of the address, and a larger
    // one keeps the zeros behind it.
    std::copy_n(netbios_->begin(), std::min(status.size(), netbios_->size()), status.begin());
    return NRC_GOODRET;
  }
  long WNetGetConnection(std::string_view localName, std::string& remoteName) override {
    remoteName.clear();
    // The first match in ini order wins if a local name occurs twice.
    for (const auto& [local, remote] : resources_) {
      if (SameText(local, localName)) {
        remoteName = remote;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_NOT_CONNECTED;
  }

  // Builds the complete, filtered list at once and leaves the batching to ListEnumeration. An
  // empty list is still a success; the end shows at the first Next. `out` stays empty on every
  // error.
  long WNetOpenEnum(uint32_t scope, uint32_t type, uint32_t usage, const NetResource* container,
                    std::unique_ptr<NetEnumeration>& out) override {
    (void)usage;
    out.reset();
    std::vector<NetResource> items;
    if (scope == RESOURCE_CONNECTED) {
      for (const auto& [local, remote] : resources_) {
        NetResource r;
        r.scope = RESOURCE_CONNECTED;
        r.type = RESOURCETYPE_DISK;
        r.displayType = RESOURCEDISPLAYTYPE_SHARE;
        r.usage = RESOURCEUSAGE_CONNECTABLE;
        r.localName = local;
        r.remoteName = remote;
        // The [network] entry carries no provider, so it is borrowed from the [mpr] resource that
        // covers the remote name. Without one it stays empty.
        if (const KnownResource* k = Lookup(remote)) r.provider = k->provider;
        if (type == RESOURCETYPE_ANY || type == r.type) items.push_back(std::move(r));
      }
    } else if (scope == RESOURCE_GLOBALNET) {
      // Stays empty when no container is passed, which selects exactly the resources without a
      // container, the top level.
      std::string containerId;
      if (container) {
        const KnownResource* c = nullptr;
        for (const KnownResource& k : known_)
          if (SameText(k.remoteName, container->remoteName)) c = &k;
        // The container is found by its remote name, but its children refer to it by id, so an
        // unknown name cannot be turned into a list.
        if (!c) return ERROR_NOT_CONTAINER;
        containerId = c->id;
      }
      for (const KnownResource& k : known_) {
        if (!SameText(k.container, containerId)) continue;
        NetResource r = Describe(k);
        // Describe gives everything but shares the type ANY, so a caller asking for disks gets
        // shares only and must ask for ANY to see the containers.
        if (type == RESOURCETYPE_ANY || type == r.type) items.push_back(std::move(r));
      }
    } else {
      return ERROR_INVALID_PARAMETER;
    }
    out = std::make_unique<ListEnumeration>(std::move(items));
    return ERROR_SUCCESS;
  }

  // Splits a path into the best known resource and the rest. With \\FS1\SYS known,
  // \\FS1\SYS\PUBLIC describes that share and sets `system` to \PUBLIC; an exact match leaves
  // `system` empty.
  long WNetGetResourceInformation(std::string_view remoteName, NetResource& info,
                                  std::string& system) override {
    info = NetResource{};
    system.clear();
    const KnownResource* k = Lookup(remoteName);
    if (!k) return ERROR_BAD_NET_NAME;
    info = Describe(*k);
    if (remoteName.size() > k->remoteName.size())
      system = std::string(remoteName.substr(k->remoteName.size()));
    return ERROR_SUCCESS;
  }

  // The resource with the longest remote name that covers `path`.
  const KnownResource* Lookup(std::string_view path) const {
    const KnownResource* best = nullptr;
    // The longest name has to win, or a path on \\FS1\SYS could be described as the server \\FS1.
    // Of two equally long names the first one read is kept.
    for (const KnownResource& k : known_)
      if (Covers(k.remoteName, path) && (!best || k.remoteName.size() > best->remoteName.size()))
        best = &k;
    return best;
  }

  // Derives type and usage from the display type alone: a share is a disk to connect to, and
  // everything else is a container to open.
  static NetResource Describe(const KnownResource& k) {
    NetResource r;
    r.scope = RESOURCE_GLOBALNET;
    r.displayType = k.displayType;
    const bool share = k.displayType == RESOURCEDISPLAYTYPE_SHARE;
    r.type = share ? RESOURCETYPE_DISK : RESOURCETYPE_ANY;
    r.usage = share ? RESOURCEUSAGE_CONNECTABLE : RESOURCEUSAGE_CONTAINER;
    r.remoteName = k.remoteName;
    r.provider = k.provider;
    return r;
  }

  // Gates host name, host address and IPX address together; NetBIOS and the drive connections do
  // not depend on it.
  bool sockets_ = true;
  std::optional<std::string> hostName_, ip_;
  std::optional<IpxAddress> ipx_;
  std::optional<Bytes> netbios_;
  std::vector<std::pair<std::string, std::string>> resources_;  // "F:", "\\FS1\SYS"
  std::vector<KnownResource> known_;
};

// [mpr]: ID=TYPE, PROVIDER, REMOTE NAME[, CONTAINER ID]
bool ReadNeighbourhood(const IniFile& ini, SimNetwork& net, std::string& error) {
  const IniSection* section = ini.Section("mpr");
  if (!section) return true;
  // The position in this table is the display type number itself, so the order must not change:
  // "share" is entry 3, as RESOURCEDISPLAYTYPE_SHARE is 3.
  static const char* const kTypes[] = {"generic", "domain", "server",     "share",
                                       "file",    "group",  "network",    "root",
                                       "shareadmin", "directory", "tree", "ndscontainer"};
  for (const auto& [key, value] : section->entries) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Splits at commas and trims each field. Empty fields are kept, so the count below still tells
    // a missing field from a blank one.
    for (;;) {
      size_t comma = value.find(',', start);
      std::string field = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      size_t b = field.find_first_not_of(" \t"), e = field.find_last_not_of(" \t");
      fields.push_back(b == std::string::npos ? "" : field.substr(b, e - b + 1));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    KnownResource k;
    k.id = key;
    // Provider and remote name must not be empty; an empty fourth field is allowed and means the
    // top level.
    bool ok = (fields.size() == 3 || fields.size() == 4) && !fields[1].empty() && !fields[2].empty();
    if (ok) {
      ok = false;
      // Either spelling works, "Share" or "3". Numbers are compared as text, so "03" is refused.
      for (uint32_t t = 0; t < std::size(kTypes); ++t)
        if (SameText(fields[0], kTypes[t]) || fields[0] == std::to_string(t)) {
          k.displayType = t;
          ok = true;
        }
    }
    if (!ok) {
      error = LineError(ini, *section, key,
                        "expected TYPE, PROVIDER, REMOTE NAME[, CONTAINER] with a display type "
                        "name or number 0 to 11");
      return false;
    }
    k.provider = fields[1];
    k.remoteName = fields[2];
    if (fields.size() == 4) k.container = fields[3];
    net.known_.push_back(std::move(k));
  }
  // A second pass, because a resource may name a container that stands further down in the
  // section.
  for (const KnownResource& k : net.known_) {
    if (k.container.empty()) continue;
    bool found = false;
    for (const KnownResource& c : net.known_) found = found || SameText(c.id, k.container);
    if (!found) {
      error = LineError(ini, *section, k.id, "no resource " + k.container + " to contain it");
      return false;
    }
  }
  return true;
}

// Answers a single request, the current address of the adapter. Any other code or object id fails
// with `returned` at 0.
class SimNdisDevice : public Device {
 public:
  explicit SimNdisDevice(Bytes address) : address_(std::move(address)) {}
  bool IoControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                 uint32_t& returned) override {
    returned = 0;
    constexpr uint32_t kQueryGlobalStats = 0x00170002;
    constexpr uint32_t kCurrentAddress = 0x01010102;
    if (code != kQueryGlobalStats || in.size() < 4) return false;
    // The object id is taken low byte first, so the input 02 01 01 01 gives 0x01010102. The length
    // test above guarantees the four bytes.
    uint32_t oid = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                   static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
    // An output buffer too small for the address fails as a whole; no part of it is copied.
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
  // Size 0 lets the address have any length up to the reader's limit.
  if (!ReadHexKey(ctx.ini, section, "ndis", 0, ndis, error)) return nullptr;
  if (ndis) {
    // Kept apart from the bytes, so that an ndis key with no digits still counts as an adapter.
    dos->hasNdis_ = true;
    dos->ndis_ = std::move(*ndis);
  }
  if (section) {
    // Counted by index because Accept takes the entry's position. A bare "dos." without a device
    // name is passed over.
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
  // Searched from the back so that the newest definition of a name hides the older ones.
  for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
    if (SameText(it->first, name)) {
      target = it->second;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

// Adds without replacing: an earlier definition of the same name stays underneath and shows again
// after Remove.
bool SimDosDevices::Define(std::string_view name, std::string_view target) {
  if (name.empty() || target.empty()) return false;
  names_.emplace_back(std::string(name), std::string(target));
  return true;
}

// Takes away the newest entry with this name and exactly this target. The name ignores case, the
// target does not.
bool SimDosDevices::Remove(std::string_view name, std::string_view target) {
  for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
    if (SameText(it->first, name) && it->second == target) {
      // erase needs a forward iterator, and base() of a reverse one points one element too far;
      // stepping on first makes it point at the matched entry.
      names_.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

std::unique_ptr<Device> SimDosDevices::Open(std::string_view path, long* error) {
  // Set in advance so that each early return below already reports "not found"; only the last step
  // changes it.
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

// Returns null with `error` set at the first bad value, so a half-filled network never gets out.
std::unique_ptr<Network> MakeSimNetwork(const SimContext& ctx, std::string& error) {
  auto net = std::make_unique<SimNetwork>();
  const IniSection* section = ctx.ini.Section("network");
  if (!section) {
    // The neighbourhood has its own section and works without [network]; the other fields then
    // keep their defaults.
    if (!ReadNeighbourhood(ctx.ini, *net, error)) return nullptr;
    return net;
  }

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
  // The chain stops at the first failure, so `error` describes that key and is not overwritten by
  // a later one.
  if (!ReadHexKey(ctx.ini, section, "ipx_node", 6, node, error) ||
      !ReadHexKey(ctx.ini, section, "ipx_net", 4, network, error) ||
      !ReadHexKey(ctx.ini, section, "netbios", 6, net->netbios_, error))
    return nullptr;
  // The node decides whether there is an IPX address. A network number without a node has no
  // effect, and a node without one keeps the initial network bytes of IpxAddress.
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
      // A single letter is taken as a drive: "resource.F" becomes "F:", the form WNetGetConnection
      // is compared with. Longer names such as "LPT1" stay as written.
      if (local.size() == 1) local += ':';
      net->resources_.emplace_back(local, value);
      section->Accept(i);
    }
  }
  if (!ReadNeighbourhood(ctx.ini, *net, error)) return nullptr;
  return net;
}

}  // namespace platform
