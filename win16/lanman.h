// The LAN Manager side of a 16-bit station: the workstation information of the LAN Manager
// library, NetBIOS (interrupt 5Ch) and the NDIS 2 protocol manager (PROTMAN$).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class Station;
}

namespace kvx::win16 {

// The LAN Manager workstation runs (its level-1 information can be had).
int LanManWorkstationTest(platform::Station& station);
// A text of the workstation information: of level 0, 1 or 10, at the far pointer at
// `offset` of the record; empty when the query fails or the pointer is null.
std::optional<std::string> LanManText(platform::Station& station, int16_t level, uint16_t offset,
                                      size_t max);
std::string LanManUserName(platform::Station& station);      // level 0, offset 14
// The domain controller's name; empty when none answers.
std::string LanManDomainController(platform::Station& station);

// NetBIOS answers the invalid command 7Fh as such.
int NetBiosPresent(platform::Station& station);
// The adapter status (command B3h): its fixed part (the unit id first); empty when the
// request does not complete at once.
std::optional<std::array<uint8_t, 60>> NetBiosAdapterStatus(platform::Station& station);

// What the NDIS initialisation found for the run: the adapter's NDIS version, IRQ and
// description.
struct NdisState {
  uint8_t major = 0, minor = 0;
  uint16_t irq = 0;
  std::string description;
};
NdisState& Ndis();
void ResetNdis();  // tests

// PROTMAN$ can be opened.
int NdisPresent(platform::Station& station);
// Walks the protocol manager's modules to the adapter driver; 1 when one was found.
int NdisInitialize(platform::Station& station);
// The directory of PROTOCOL.INI as the protocol manager gives it, with a backslash
// appended; empty when it does not answer.
std::string ProtocolIniPath(platform::Station& station);

}  // namespace kvx::win16
