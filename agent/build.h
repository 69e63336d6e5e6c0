// What differs between the builds of the agent. The run control is one; the 32-bit agent
// (KESTA32) is the default build, and the 16-bit agent (KESTA16) installs its own pieces
// at start. A null piece is the 32-bit agent's own behaviour.
#pragma once
#include <cstdint>
#include <string>

#include "agent/station_identity.h"
#include "framework/backbone.h"
#include "softscan/system_files.h"

namespace platform {
class Station;
}

namespace kvx {

class CfgCoord;

struct AgentBuild {
  // Names: the debug log's start name, the window class that keeps one instance per
  // station, what marks the program's pieces of the WIN.INI run entry, the help's usage line.
  const char* logName = "KESTA32";
  const char* windowClass = "Norvalle_Kesta32";
  const char* programMarker = "KESTA32";
  const char* usageLine = "Usage: KESTA32 [options]\n\n";
  bool automation = true;      // the automation switches and registration
  bool serverLetter = true;    // data files of a server carry the letter M
  bool fileServerUser = true;  // with /FS the computer name is the run's user name

  PartFactory partFactory = nullptr;  // the hardware parts
  NicLookup nicLookup = nullptr;      // the adapter address

  // Checked at start, before the debug log: the text of a refusal, or empty to run.
  std::string (*refuseStart)(platform::Station& station) = nullptr;
  // Start: the computer name and the domain name into the run, with their log lines.
  void (*readNames)(CfgCoord& coord) = nullptr;
  // Start, when /U= was not given: 0, or the error code that stops the run.
  int (*checkUserName)(CfgCoord& coord) = nullptr;
  // The logged-on user name, given the network word (/GETNAME=); non-zero on success.
  int (*userName)(platform::Station& station, std::string& name, const std::string& word) = nullptr;
  // Writes the Compaq asset tag into the machine; non-zero on success.
  int (*writeCompaqAssetTag)(platform::Station& station, const std::string& tag) = nullptr;

  // The station identity: the boot drive (also of the category revision file), the boot
  // facts read at construction and by BootStatus, and reading and writing the records of
  // a station that keeps them in the identity database.
  int (*getBootDrive)(platform::Station& station, uint8_t& bootDrive) = nullptr;
  void (*initIdentity)(StationIdentity& identity, platform::Station& station) = nullptr;
  int (*bootStatus)(StationIdentity& identity, platform::Station& station,
                    const std::string& programPath) = nullptr;
  int (*readDatabase)(StationIdentity& identity, platform::Station& station) = nullptr;
  int (*writeDatabase)(StationIdentity& identity, platform::Station& station) = nullptr;

  // Where the system-file collector looks for each file; it then shows no location text.
  SystemFileLocator locateSystemFile = nullptr;
};

// The build of this program; the 32-bit one until SetAgentBuild installs another.
const AgentBuild& Build();
// Null restores the 32-bit build (tests).
void SetAgentBuild(const AgentBuild* build);

// The boot drive (0 for A:) as this build finds it; non-zero on success.
int FindBootDrive(platform::Station& station, uint8_t& bootDrive);

}  // namespace kvx
