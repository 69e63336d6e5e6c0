// The agent's automation server: what the shell calls for the automation switches and on
// every normal start.
#pragma once
#include "agent/shell.h"

namespace kvx::automation {

// The server of the agent program, for SetAutomationServer.
AutomationServer& AgentAutomationServer();

// Registers the 16 class objects for multiple use with the station's object services and
// serves them until the last object is released. Parts come from `factory` (null: the
// detectors). Returns non-zero after serving.
int ServeAutomationObjects(platform::Station& station, PartFactory factory = nullptr);

}  // namespace kvx::automation
