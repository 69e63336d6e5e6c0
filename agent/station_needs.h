// What the 32-bit agent needs of a station before it can run, for the station check.
#pragma once
#include <vector>

#include "platform/station.h"

namespace kvx {

// The lacks of a station the agent runs on, each with its place and what the agent then
// does: no program file, no ASPI library, no [version], no boot drive, no user name, no
// INBOX. Only the program file is checked when the station's program is not the agent.
std::vector<platform::StationFinding> CheckAgentNeeds(platform::Station& station);

}  // namespace kvx
