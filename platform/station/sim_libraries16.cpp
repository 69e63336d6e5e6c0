// The network libraries a 16-bit program links, on a win31 station:
//   NWCALLS.DLL   the NetWare client calls, from [netware]
//   NWIPXSPX.DLL  IPX and the IPX diagnostic services, from [netware]
//   NETAPI.DLL    the LAN Manager workstation, from [lanman]
// Without the section each answers as its library does when the network is not there.
#include <algorithm>
#include <cstring>

#include "platform/crt.h"
#include "platform/dos/facts.h"
#include "platform/station/ini_keys.h"
#include "platform/station/sim_core.h"
#include "platform/station/sim_services.h"
#include "platform/win16_libraries.h"

namespace platform {
namespace {

// Everything the NetWare answers depend on. ReadNetWare fills it once from [netware]; afterwards
// SimNetWareClient16 and SimIpx16 share the same object as const, so the client calls and the IPX
// diagnostics describe one and the same station. The initial values are what a key that is absent
// leaves in place.
struct NetWareFacts {
  bool ipx = false;
  bool client = false;
  bool ipxInit = true;
  bool diagnostics = true;
  InternetAddress address{};
  std::optional<uint16_t> connection;
  uint16_t connectionNumber = 1;
  std::optional<std::string> user, server;
  std::vector<uint8_t> components{0, 1, 2, 3};
  dos::Version ipxVersion, spxVersion, lslVersion, shellVersion, driverVersion;
  uint16_t driverIo = 0;
  uint8_t driverIrq = 0;
  std::string driverVendor;
};

// Adds range, version and length handling to IniKeys, so that ReadNetWare and ReadLanMan treat
// absent and overlong values alike.
class Reader : public IniKeys {
 public:
  using IniKeys::IniKeys;
  // Hides the base method of the same name so callers can pass a plain signed limit. The limit
  // must not be negative, as the cast would turn it into a huge one.
  bool Number(const char* key, int64_t max, int64_t& out) {
    return IniKeys::Number(key, static_cast<uint64_t>(max), out);
  }
  // Leaves `out` alone when no version is read, which is how the 2.10 in LanManFacts survives a
  // section without a version key.
  void VersionOf(const char* key, dos::Version& out) {
    std::optional<dos::Version> v;
    if (dos::ReadVersionKey(*this, key, v)) out = *v;
  }
  // An absent key leaves `out` unset. A text that is too long is reported and still cut to `max`,
  // so code behind this can count on the limit.
  void Name(const char* key, size_t max, std::optional<std::string>& out) {
    auto v = Text(key);
    if (!v) return;
    if (v->size() > max) Fail(key, "at most " + std::to_string(max) + " characters");
    out = v->substr(0, max);
  }
};

// Reads exactly n bytes, with blanks, '-' and ':' dropped wherever they stand: "00-1B:2C" with n =
// 3 gives 00, 1B, 2C. A wrong digit count leaves `out` untouched, but a bad digit further on
// leaves the bytes before it already written.
bool HexBytes(const std::string& text, uint8_t* out, size_t n) {
  std::string hex;
  for (char c : text)
    if (c != ' ' && c != '-' && c != ':') hex += c;
  if (hex.size() != 2 * n) return false;
  for (size_t i = 0; i < n; ++i) {
    const std::string byte = hex.substr(2 * i, 2);
    // strtoul alone would not do: it takes a sign or a leading blank, so "+5" would pass as 5.
    if (!std::isxdigit(static_cast<unsigned char>(byte[0])) || !std::isxdigit(static_cast<unsigned char>(byte[1])))
      return false;
    out[i] = static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16));
  }
  return true;
}

bool ReadNetWare(const IniFile& ini, NetWareFacts& f, std::string& error) {
  Reader r(ini, "netware", error);
  // The mere presence of [netware] switches IPX and the client on; each can still be turned off by
  // its own key.
  f.ipx = r.Flag("ipx", r.Present());
  f.client = r.Flag("client", r.Present());
  f.ipxInit = r.Flag("ipx_init", true);
  f.diagnostics = r.Flag("diagnostics", true);
  if (auto a = r.Text("address")) {
    // NETWORK,NODE[,SOCKET]: 4, 6 and 2 bytes in hex.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t comma = a->find(',', start);
      // With no further comma the count is npos, which takes the rest of the text. A trailing
      // comma therefore yields one more, empty part, and the digit count below refuses it.
      parts.emplace_back(TrimBlanks(std::string_view(*a).substr(start, comma == std::string::npos ? comma : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // The count is tested first because parts[0] and parts[1] are read right after it. Network
    // goes to bytes 0 to 3, node to 4 to 9, socket to 10 and 11; with two parts the socket stays
    // zero.
    if (parts.size() < 2 || parts.size() > 3 || !HexBytes(parts[0], f.address.data(), 4) ||
        !HexBytes(parts[1], f.address.data() + 4, 6) ||
        (parts.size() == 3 && !HexBytes(parts[2], f.address.data() + 10, 2)))
      r.Fail("address", "expected NETWORK,NODE[,SOCKET] in hex (8, 12 and 4 digits)");
  }
  r.Name("user", 47, f.user);
  r.Name("server", 47, f.server);
  int64_t n = 0;
  if (r.Number("connection", 0xFFFF, n)) f.connection = static_cast<uint16_t>(n);
  else if (f.server && !r.Text("connection")) f.connection = 1;
  if (r.Number("connection_number", 0xFFFF, n)) f.connectionNumber = static_cast<uint16_t>(n);
  if (auto c = r.Text("components")) {
    // A given list replaces the default 0 to 3 instead of adding to it; empty parts are skipped.
    f.components.clear();
    size_t start = 0;
    for (;;) {
      size_t comma = c->find(',', start);
      std::string part(TrimBlanks(std::string_view(*c).substr(start, comma == std::string::npos ? comma : comma - start)));
      int64_t id = 0;
      if (!part.empty()) {
        // BeginDiagnostics copies these ids behind a count byte without a size check of its own,
        // so ComponentList must have room for 61 bytes. Raising the limit of 60 means checking
        // that first.
        if (!ParseIniNumber(part, id) || id < 0 || id > 254 || f.components.size() >= 60) {
          r.Fail("components", "expected component ids 0 to 254, at most 60");
          break;
        }
        f.components.push_back(static_cast<uint8_t>(id));
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  r.VersionOf("ipx_version", f.ipxVersion);
  r.VersionOf("spx_version", f.spxVersion);
  r.VersionOf("lsl_version", f.lslVersion);
  r.VersionOf("shell_version", f.shellVersion);
  r.VersionOf("driver_version", f.driverVersion);
  if (r.Number("driver_io", 0xFFFF, n)) f.driverIo = static_cast<uint16_t>(n);
  if (r.Number("driver_irq", 0xFF, n)) f.driverIrq = static_cast<uint8_t>(n);
  if (auto v = r.Text("driver_vendor")) {
    // The vendor text starts at byte 34 of the driver answer and the I/O port at 114. With 79
    // characters it ends at 112, which leaves 113 as the closing zero.
    if (v->size() > 79) r.Fail("driver_vendor", "at most 79 characters");
    f.driverVendor = v->substr(0, 79);
  }
  // The reader was given `error`, so it must be empty on entry: text left from an earlier step
  // would count as a failure here.
  return error.empty();
}

// Holds no state of its own: each answer follows from the shared facts. A missing client is
// reported before a bad handle, and a bad handle before a bad connection number.
class SimNetWareClient16 : public NetWareClient16 {
 public:
  explicit SimNetWareClient16(std::shared_ptr<const NetWareFacts> f) : f_(std::move(f)) {}
  bool HasExport(std::string_view) override { return true; }  // imported by number: all there

  uint16_t NWCallsInit() override { return f_->client ? NW_SUCCESS : NW_SHELL_NOT_LOADED; }
  uint16_t NWGetDefaultConnectionID(uint16_t& connection) override { return Connection(connection); }
  uint16_t NWGetPrimaryConnectionID(uint16_t& connection) override { return Connection(connection); }
  uint16_t NWGetConnectionNumber(uint16_t connection, uint16_t& number) override {
    // Works because NW_SUCCESS is zero: only a failure enters the branch and is passed on.
    if (uint16_t rc = Check(connection)) return rc;
    number = f_->connectionNumber;
    return NW_SUCCESS;
  }
  uint16_t NWGetConnectionInformation(uint16_t connection, uint16_t number,
                                      std::string& objectName) override {
    if (uint16_t rc = Check(connection)) return rc;
    // The station knows just its own connection number; asking about another user's number, or
    // having no user configured, gives the same answer.
    if (number != f_->connectionNumber || !f_->user) return NW_NO_SUCH_CONNECTION;
    objectName = *f_->user;
    return NW_SUCCESS;
  }
  uint16_t NWGetInternetAddress(uint16_t connection, uint16_t number, InternetAddress& address) override {
    if (uint16_t rc = Check(connection)) return rc;
    if (number != f_->connectionNumber) return NW_NO_SUCH_CONNECTION;
    // Hands over the full address with the socket, whereas IPXGetInternetworkAddress stops after
    // network and node.
    address = f_->address;
    return NW_SUCCESS;
  }
  uint16_t NWGetFileServerName(uint16_t connection, std::string& serverName) override {
    if (uint16_t rc = Check(connection)) return rc;
    if (!f_->server) return NW_INVALID_CONNECTION;
    serverName = *f_->server;
    return NW_SUCCESS;
  }

 private:
  // Supplies the handle that Check later accepts. Default and primary connection are the same one
  // here.
  uint16_t Connection(uint16_t& connection) {
    if (!f_->client) return NW_SHELL_NOT_LOADED;
    if (!f_->connection) return NW_NO_CONNECTION_TO_SERVER;
    connection = *f_->connection;
    return NW_SUCCESS;
  }
  // Accepts the one configured handle: with connection=5, 5 passes and 1 is invalid. Without a
  // connection no handle is valid.
  uint16_t Check(uint16_t connection) {
    if (!f_->client) return NW_SHELL_NOT_LOADED;
    return f_->connection && connection == *f_->connection ? NW_SUCCESS : NW_INVALID_CONNECTION;
  }
  std::shared_ptr<const NetWareFacts> f_;
};

// The diagnostic answers carry the bytes the agent reads: completion code at 0, versions
// and the shell driver's configuration at their places.
class SimIpx16 : public IpxLibrary16 {
 public:
  explicit SimIpx16(std::shared_ptr<const NetWareFacts> f) : f_(std::move(f)) {}
  bool HasExport(std::string_view) override { return true; }

  int16_t IPXInitialize(uint32_t& taskId, uint16_t, uint16_t) override {
    // The cast is to 16 bits, so the caller sees 240 and not a negative number; the same holds for
    // 0xFE and 0xFF below.
    if (!f_->ipx) return static_cast<int16_t>(0xF0);  // IPX is not installed
    if (!f_->ipxInit) return static_cast<int16_t>(0xFE);
    taskId = 1;
    return 0;
  }
  void IPXGetInternetworkAddress(uint32_t, std::array<uint8_t, 10>& address) override {
    // Cleared first, so a station without IPX reports ten zero bytes, since this call has no
    // return code.
    address.fill(0);
    if (f_->ipx) std::copy_n(f_->address.begin(), 10, address.begin());
  }
  // Opens the diagnostic connection the queries below need. Only the station itself answers:
  // network and node must match the configured address, while the socket in the last two bytes is
  // not compared.
  int16_t BeginDiagnostics(const InternetAddress& destination, uint16_t& connection,
                           ComponentList& components) override {
    components.fill(0);
    if (!f_->ipx || !f_->diagnostics || !std::equal(destination.begin(), destination.begin() + 10, f_->address.begin()))
      return static_cast<int16_t>(0xFF);  // nobody answers
    // The count comes first and the ids follow in configured order; the position among the ids is
    // the offset that later queries pass.
    components[0] = static_cast<uint8_t>(f_->components.size());
    std::copy(f_->components.begin(), f_->components.end(), components.begin() + 1);
    connection = 0x0101;
    open_ = true;
    return 0;
  }
  // Offsets start at 0 after the count byte: in {4, 0, 1, 2, 3} id 2 is at offset 2. The count is
  // limited to the array because the list comes from the caller. 255 means not found, and Answer
  // refuses it since a list has at most 60 entries.
  uint8_t FindComponentOffset(const ComponentList& components, uint8_t componentId) override {
    const size_t count = std::min<size_t>(components[0], components.size() - 1);
    for (size_t i = 0; i < count; ++i)
      if (components[1 + i] == componentId) return static_cast<uint8_t>(i);
    return 255;
  }
  int16_t GetIPXSPXVersion(uint16_t connection, uint8_t offset, DiagnosticsAnswer& a) override {
    if (!Answer(connection, offset, 0, a)) return -1;
    a[6] = f_->ipxVersion.major;
    a[7] = f_->ipxVersion.minor;
    a[8] = f_->spxVersion.major;
    a[9] = f_->spxVersion.minor;
    return 0;
  }
  int16_t GetLSLVersion(uint16_t connection, uint8_t offset, DiagnosticsAnswer& a) override {
    if (!Answer(connection, offset, 0, a)) return -1;
    a[10] = f_->lslVersion.major;
    a[11] = f_->lslVersion.minor;
    return 0;
  }
  int16_t GetShellVersionInfo(uint16_t connection, uint8_t offset, DiagnosticsAnswer& a) override {
    if (!Answer(connection, offset, 3, a)) return -1;
    // Minor before major, the reverse of the IPX, SPX and LSL answers.
    a[6] = f_->shellVersion.minor;
    a[7] = f_->shellVersion.major;
    return 0;
  }
  // Needs component 2 at `offset`. The port is stored low byte first: 0x0300 puts 00 at 114 and 03
  // at 115.
  int16_t GetShellDriverConfig(uint16_t connection, uint8_t offset, DiagnosticsAnswer& a) override {
    if (!Answer(connection, offset, 2, a)) return -1;
    a[30] = f_->driverVersion.major;
    a[31] = f_->driverVersion.minor;
    std::memcpy(a.data() + 34, f_->driverVendor.data(), f_->driverVendor.size());
    a[114] = static_cast<uint8_t>(f_->driverIo);
    a[115] = static_cast<uint8_t>(f_->driverIo >> 8);
    a[133] = f_->driverIrq;
    return 0;
  }
  int16_t EndDiagnostics(uint16_t) override {
    open_ = false;
    return 0;
  }

 private:
  // A query reaches the component at `offset` of the list only on the open connection.
  bool Answer(uint16_t connection, uint8_t offset, uint8_t component, DiagnosticsAnswer& a) {
    a.fill(0);
    // The offset is checked against the list before it is used as an index. The component must
    // also be the one the query is meant for, so the shell's offset gets no IPX version.
    if (!open_ || connection != 0x0101 || offset >= f_->components.size() ||
        f_->components[offset] != component)
      return false;
    a[0] = 0;  // completion code
    return true;
  }
  std::shared_ptr<const NetWareFacts> f_;
  // One flag for the whole object: ending any diagnostic connection closes it for all, until
  // BeginDiagnostics sets it again.
  bool open_ = false;
};

struct LanManFacts {
  bool started = false;
  dos::Version version{2, 10};
  std::optional<std::string> computer, user, langroup, logonServer, logonDomain, otherDomains,
      domainController;
};

// Workstation information records: far pointers to texts placed after the record.
class SimLanMan16 : public LanManLibrary16 {
 public:
  // Keeps a reference to the Win16 object, which must outlive this library.
  SimLanMan16(LanManFacts f, Win16& win16) : f_(std::move(f)), win16_(win16) {}
  bool HasExport(std::string_view) override { return true; }

  // Checks come in a fixed order: workstation started, local server, then level. Only an empty
  // server name means this station. The fixed fields and texts are gathered in a Record, and
  // nothing reaches the program's memory before Store.
  uint16_t NetWkstaGetInfo(std::string_view server, int16_t level, dos::FarPointer buffer,
                           uint16_t size, uint16_t& available) override {
    if (!f_.started) return NERR_WkstaNotStarted;
    if (!server.empty()) return 53;  // the network path was not found
    Record rec;
    if (level == 0 || level == 1) {
      // Level 1 is the level 0 layout followed by the two domain pointers from byte 82 on.
      rec.length = level == 0 ? 82 : 92;
      rec.Text(6, "C:\\LANMAN.DOS");
      rec.Text(10, f_.computer);
      rec.Text(14, f_.user);
      rec.Text(18, f_.langroup);
      rec.bytes[22] = f_.version.major;
      rec.bytes[23] = f_.version.minor;
      rec.Text(72, f_.logonServer);
      if (level == 1) {
        rec.Text(82, f_.logonDomain);
        rec.Text(86, f_.otherDomains);
      }
    } else if (level == 10) {
      rec.length = 22;
      rec.Text(0, f_.computer);
      rec.Text(4, f_.user);
      rec.Text(8, f_.langroup);
      rec.bytes[12] = f_.version.major;
      rec.bytes[13] = f_.version.minor;
      rec.Text(14, f_.logonDomain);
      rec.Text(18, f_.otherDomains);
    } else {
      return 124;  // invalid level
    }
    return rec.Store(win16_, buffer, size, available);
  }

  uint16_t NetGetDCName(std::string_view server, std::string_view, dos::FarPointer buffer,
                        uint16_t size) override {
    if (!f_.started) return NERR_WkstaNotStarted;
    if (!server.empty()) return 53;
    if (!f_.domainController) return NERR_DCNotFound;
    const std::string& name = *f_.domainController;
    // The closing zero counts too: a 15-character name needs 16 bytes.
    if (name.size() + 1 > size) return NERR_BufTooSmall;
    return win16_.Write(buffer, name.c_str(), name.size() + 1) ? NERR_Success : NERR_BufTooSmall;
  }

 private:
  // Collects a record in two steps, since the place of each text is known only once the fixed part
  // has its final length.
  struct Record {
    // Larger than the longest record, 92 bytes, so fixed fields can be set before Store cuts it to
    // `length`.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(96, 0);
    size_t length = 0;
    std::vector<std::pair<size_t, std::string>> texts;  // pointer offset, text
    void Text(size_t at, const std::optional<std::string>& text) {
      // An unset text adds nothing, so its pointer stays four zero bytes, a null far pointer.
      if (text) texts.emplace_back(at, *text);
    }
    uint16_t Store(Win16& w, dos::FarPointer buffer, uint16_t size, uint16_t& available) {
      // Must come before the loop, because texts are appended at the current end of `bytes`.
      bytes.resize(length);
      for (const auto& [at, text] : texts) {
        // The pointer refers to the caller's buffer, not to this vector. At level 10 with a buffer
        // at 1234:0100 the first text lies at 0100 + 22 = 0116, stored as 16 01 34 12; "PC1" takes
        // 4 bytes, so the next one lies at 011A.
        const uint16_t offset = static_cast<uint16_t>(buffer.offset + bytes.size());
        bytes[at] = static_cast<uint8_t>(offset);
        bytes[at + 1] = static_cast<uint8_t>(offset >> 8);
        bytes[at + 2] = static_cast<uint8_t>(buffer.segment);
        bytes[at + 3] = static_cast<uint8_t>(buffer.segment >> 8);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
      }
      // Set before the size test so that a caller whose buffer is too small learns how much to
      // provide. In that case the buffer is not written at all.
      available = static_cast<uint16_t>(bytes.size());
      if (bytes.size() > size) return NERR_BufTooSmall;
      return w.Write(buffer, bytes.data(), bytes.size()) ? NERR_Success : NERR_BufTooSmall;
    }
  };
  LanManFacts f_;
  Win16& win16_;
};

bool ReadLanMan(const IniFile& ini, LanManFacts& f, std::string& error) {
  Reader r(ini, "lanman", error);
  f.started = r.Flag("started", r.Present());
  r.VersionOf("version", f.version);
  r.Name("computer", 15, f.computer);
  r.Name("user", 20, f.user);
  r.Name("langroup", 15, f.langroup);
  r.Name("logon_server", 17, f.logonServer);
  r.Name("logon_domain", 15, f.logonDomain);
  r.Name("other_domains", 255, f.otherDomains);
  r.Name("domain_controller", 17, f.domainController);
  return error.empty();
}

}  // namespace

// Both sections are read before anything is registered, so a bad value in either leaves `byName`
// as it was.
bool AddWin16NetworkLibraries(const SimContext& ctx,
                              std::map<std::string, std::shared_ptr<Library>>& byName,
                              std::string& error) {
  auto netware = std::make_shared<NetWareFacts>();
  if (!ReadNetWare(ctx.ini, *netware, error)) return false;
  LanManFacts lanman;
  if (!ReadLanMan(ctx.ini, lanman, error)) return false;
  byName["NWCALLS"] = std::make_shared<SimNetWareClient16>(netware);
  byName["NWIPXSPX"] = std::make_shared<SimIpx16>(netware);
  // This library writes through far pointers into the program's memory, so it exists only where
  // there is a Win16 to write with.
  if (ctx.win16) byName["NETAPI"] = std::make_shared<SimLanMan16>(std::move(lanman), *ctx.win16);
  return true;
}

}  // namespace platform
