// The station identity of the 16-bit agent: the boot drive from DOS, the boot states of
// stations that boot from a floppy disk or from the network, and the shared identity
// database kestaid.db those keep their records in (28-byte records in the layout of
// kesta.id, no header, each station's record updated in place).
#pragma once
#include <cstdint>
#include <string>

#include "agent/station_identity.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

enum BootState : int {
  kBootUnknown = 0,
  kBootFloppyOnly = 1,  // from a floppy disk, no hard disk in the machine
  kBootLocal = 2,       // from a hard disk, or from a floppy with a hard disk there
  kBootNetwork = 3,     // from a network drive
};

// Interrupt 21h, AX = 3305h: the boot drive (0 for A:); 0 when DOS does not name one.
int GetBootDrive(platform::Station& station, uint8_t& bootDrive);
// LASTDRIVE from the DOS list of lists; 0 below DOS 3.
uint8_t LastDriveCount(platform::Station& station);
// The station has a network: IPX, a LAN Manager workstation, or a remote drive among the
// first `lastDriveCount` letters.
int IsNetworked(platform::Station& station, uint8_t lastDriveCount);

// The pieces of the identity in this build (see AgentBuild).
void InitIdentity(StationIdentity& identity, platform::Station& station);
int BootStatus(StationIdentity& identity, platform::Station& station, const std::string& programPath);
int ReadDatabase(StationIdentity& identity, platform::Station& station);
int WriteDatabase(StationIdentity& identity, platform::Station& station);

// The record of the identity's identifier in the database at identity.path replaces the
// identity's record; `existed` says whether the database is there.
void DatabaseLookup(StationIdentity& identity, platform::Station& station);

}  // namespace kvx::win16
