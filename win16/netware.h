// The NetWare client of a 16-bit station: IPX presence, the client and IPX libraries with the
// diagnostics connection opened for the run, the bindery user name and the adapter address
// of the default connection.
#pragma once
#include <cstdint>
#include <string>

#include "platform/win16_libraries.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

// What NOVInitialize keeps for the run.
struct NetWareState {
  platform::InternetAddress address{};  // the station's own
  uint16_t diagnostics = 0;             // the diagnostics connection
  bool open = false;
  platform::ComponentList components{};
  platform::DiagnosticsAnswer shellDriverConfig{};
};
NetWareState& NetWare();
void ResetNetWare();  // tests

// IPX is loaded (interrupt 2Fh, AX = 7A00h answers FFh).
int NovIsNetwork(platform::Station& station);
// Opens the client, IPX and the diagnostics connection and reads the shell driver's
// configuration; 0 on success.
int NOVInitialize(platform::Station& station);
// Closes the diagnostics connection NOVInitialize opened.
void NOVEndDiagnostics(platform::Station& station);
// The bindery user name of the default connection; 1 on success.
int novgetUserName(platform::Station& station, std::string& name);
// The node address of the default connection's internetwork address, "%02X" six times
// (empty when a call fails); `segment` gets the network number, "%02X" four times.
void NetWareAdapterAddress(platform::Station& station, std::string& address, std::string* segment);

// The libraries, null when the station lacks them.
std::shared_ptr<platform::NetWareClient16> NetWareClient(platform::Station& station);
std::shared_ptr<platform::IpxLibrary16> IpxLibrary(platform::Station& station);

}  // namespace kvx::win16
