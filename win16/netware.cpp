/*
 * Reaches NetWare through two libraries, NWCALLS.DLL for the client and NWIPXSPX.DLL for IPX and
 * its diagnostics. NOVInitialize opens a diagnostics session and leaves its handle, component list
 * and driver configuration in one shared state, which later queries use until NOVEndDiagnostics
 * closes the session. The user name and adapter address functions go through the client's default
 * connection and need no session.
 */
#include "win16/netware.h"

#include "framework/debug_log.h"
#include "platform/station.h"
#include "win16/real_mode.h"

namespace kvx::win16 {

// Created at the first call and shared by all callers, whichever station they pass.
NetWareState& NetWare() {
  static NetWareState state;
  return state;
}

// Overwrites the handle as well, so a session that is still open has to be ended first.
void ResetNetWare() { NetWare() = NetWareState{}; }

std::shared_ptr<platform::NetWareClient16> NetWareClient(platform::Station& station) {
  // The cast gives null when the loaded library is of another kind, so callers test the result.
  return std::dynamic_pointer_cast<platform::NetWareClient16>(station.libraries().LoadLibrary("NWCALLS.DLL"));
}

std::shared_ptr<platform::IpxLibrary16> IpxLibrary(platform::Station& station) {
  return std::dynamic_pointer_cast<platform::IpxLibrary16>(station.libraries().LoadLibrary("NWIPXSPX.DLL"));
}

int NovIsNetwork(platform::Station& station) {
  RegisterBlock r;
  r.ax(0x7A00);
  // IPX reports its presence as FFh in AL.
  if (!RealModeInterrupt(station, 0x2F, r) || r.al() != 0xFF) return 0;
  LogMessage("NovIsNetwork: found IPX");
  return 1;
}

// Returns 0 on success. The order is fixed: the task number from IPXInitialize is needed to ask
// for the address, and the address to begin diagnostics.
int NOVInitialize(platform::Station& station) {
  auto client = NetWareClient(station);
  auto ipx = IpxLibrary(station);
  if (!client || !ipx) return 1;
  NetWareState& s = NetWare();
  if (uint16_t rc = client->NWCallsInit()) {
    LogMessage("NOVInitialize: NWCallsInit failed (rc: %X)", rc);
    return rc;
  }
  uint32_t task = 0;
  if (int16_t rc = ipx->IPXInitialize(task, 20, 576)) {
    LogMessage("NOVInitialize: IPXInitialize failed (rc: %X", static_cast<uint16_t>(rc));
    return rc;
  }
  std::array<uint8_t, 10> own{};
  ipx->IPXGetInternetworkAddress(task, own);
  // The station's own address fills the first ten bytes and the rest stay 0; the diagnostics are
  // thus aimed at this station itself.
  s.address.fill(0);
  std::copy(own.begin(), own.end(), s.address.begin());
  if (int16_t rc = ipx->BeginDiagnostics(s.address, s.diagnostics, s.components)) {
    LogMessage("NOVInitialize: BeginDiagnostics failed (rc: %X)", static_cast<uint16_t>(rc));
    return rc;
  }
  // The session exists from here on, even if the driver query below makes the result 1.
  // NOVEndDiagnostics goes by this flag.
  s.open = true;
  const uint8_t offset = ipx->FindComponentOffset(s.components, 2);
  if (offset == 255 || ipx->GetShellDriverConfig(s.diagnostics, offset, s.shellDriverConfig) != 0 ||
      s.shellDriverConfig[0] != 0) {
    LogMessage("NOVInitialize: GetShellDriverConfig failed");
    return 1;
  }
  return 0;
}

void NOVEndDiagnostics(platform::Station& station) {
  NetWareState& s = NetWare();
  // Makes a second call, or one without a session, do nothing.
  if (!s.open) return;
  if (auto ipx = IpxLibrary(station)) ipx->EndDiagnostics(s.diagnostics);
  s.open = false;
}

int novgetUserName(platform::Station& station, std::string& name) {
  LogMessage("in novgetUserName");
  int result = 0;
  auto client = NetWareClient(station);
  if (client && client->NWCallsInit() == 0) {
    LogMessage("in novgetbinderyUserName");
    uint16_t connection = 0, number = 0;
    std::string user;
    // Each step needs the value from the one before, and ok skips the rest after a failure. The
    // name is changed only when all three succeed.
    bool ok = client->NWGetDefaultConnectionID(connection) == 0;
    if (ok) LogMessage("connection id: %04X", connection);
    ok = ok && client->NWGetConnectionNumber(connection, number) == 0;
    if (ok) LogMessage("connection number: %d", number);
    ok = ok && client->NWGetConnectionInformation(connection, number, user) == 0;
    if (ok) {
      name = user;
      LogMessage("success (username = '%s')", name);
      result = 1;
    } else {
      LogMessage("out novgetbinderyUserName");
    }
  }
  LogMessage("out novgetUserName");
  return result;
}

// On failure the address is left empty, but a segment passed in keeps its old value. The segment
// may be null when it is not wanted.
void NetWareAdapterAddress(platform::Station& station, std::string& address, std::string* segment) {
  address.clear();
  auto client = NetWareClient(station);
  if (!client) return;
  client->NWCallsInit();  // its answer is not what decides
  uint16_t connection = 0, number = 0;
  platform::InternetAddress a{};
  if (client->NWGetDefaultConnectionID(connection) != 0 ||
      client->NWGetConnectionNumber(connection, number) != 0 ||
      client->NWGetInternetAddress(connection, number, a) != 0)
    return;
  address = Format("%02X%02X%02X%02X%02X%02X", a[4], a[5], a[6], a[7], a[8], a[9]);
  if (segment) *segment = Format("%02X%02X%02X%02X", a[0], a[1], a[2], a[3]);
}

}  // namespace kvx::win16
