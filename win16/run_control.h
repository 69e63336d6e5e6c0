// What the run of the 16-bit agent does differently: the operating-system check at start,
// the names it takes from LAN Manager and NetWare, the user-name chooser, the places of the
// system files, and the build that puts these pieces into the shared run control.
#pragma once
#include <string>

#include "agent/build.h"
#include "softscan/system_files.h"

namespace platform {
class Station;
}

namespace kvx {
class CfgCoord;
}

namespace kvx::win16 {

// The refusal text of the operating-system check, or empty when the agent may run.
std::string CheckOperatingSystem(platform::Station& station);

// Start's names: the LAN Manager computer name and logon domain, with their log lines.
void ReadNames(CfgCoord& coord);
// Start's user-name step: error code 8 for a station without a network (unless the run is
// view-only), 9 for a relaunched run without a user name; else 0.
int CheckUserName(CfgCoord& coord);
// The user name from LAN Manager or NetWare; `word` (the /GETNAME= value, may be empty)
// says which to ask first. 1 when a name was found.
int ChooseUserName(platform::Station& station, std::string& name, const std::string& word);

// Where the system-file collector of this build looks for a listed file.
void LocateSystemFile(platform::Station& station, const SystemFileItem& entry, std::string& path);

// The hardware parts of this build; null for an id it has no part for.
std::unique_ptr<Part> MakePart(int partId, platform::Station& station);

// The 16-bit agent's build.
const AgentBuild& Agent16();

}  // namespace kvx::win16
