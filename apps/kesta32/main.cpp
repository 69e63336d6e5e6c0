// kesta32: the 32-bit inventory agent on the station named by KESTA_STATION (or the default
// station). The options are the arguments after the program name.
#include <cstdio>
#include <string>
#include <vector>

#include "agent/cfg_coord.h"
#include "agent/shell.h"
#include "automation/automation_server.h"
#include "dmi/dmi_inv.h"
#include "platform/station.h"

int main(int argc, char** argv) {
  std::string error;
  const std::string directory = platform::ChooseStationDirectory(error);
  if (directory.empty()) {
    std::fprintf(stderr, "kesta32: %s\n", error.c_str());
    return 2;
  }
  auto station = platform::LoadStation(directory, error);
  if (!station) {
    std::fprintf(stderr, "kesta32: %s\n", error.c_str());
    return 2;
  }
  // The agent imports the ASPI library: without it the platform's loader refuses to start it.
  if (!station->libraries().LoadLibrary("WNASPI32.DLL")) {
    station->ui().MessageBox("A required .DLL file, WNASPI32.DLL, was not found.",
                             "Error Starting Program", platform::MB_OK | platform::MB_ICONSTOP);
    return 2;
  }
  std::vector<std::string> args;
  args.push_back(station->system().GetModuleFileName());
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  kvx::SetAutomationServer(&kvx::automation::AgentAutomationServer());
  kvx::SetDmiInventoryFactory(kvx::MakeDmiInventory);
  return kvx::RunShell(*station, std::move(args));
}
