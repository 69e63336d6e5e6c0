// kesta16: the 16-bit inventory agent on the Windows 3.1 station named by KESTA_STATION (or
// the default station). The options are the arguments after the program name.
#include <cstdio>
#include <string>
#include <vector>

#include "agent/build.h"
#include "agent/cfg_coord.h"
#include "agent/shell.h"
#include "platform/station.h"
#include "win16/dmi_client.h"
#include "win16/run_control.h"

int main(int argc, char** argv) {
  std::string error;
  const std::string directory = platform::ChooseStationDirectory(error);
  if (directory.empty()) {
    std::fprintf(stderr, "kesta16: %s\n", error.c_str());
    return 2;
  }
  auto station = platform::LoadStation(directory, error);
  if (!station) {
    std::fprintf(stderr, "kesta16: %s\n", error.c_str());
    return 2;
  }
  if (!station->win16()) {
    std::fprintf(stderr, "kesta16: %s is not a Windows 3.1 station ([station] platform=win31)\n",
                 directory.c_str());
    return 2;
  }
  // The agent links KSDLL16: without it the platform's loader refuses to start it.
  if (!station->libraries().LoadLibrary("KSDLL16.DLL")) {
    station->ui().MessageBox("A required .DLL file, KSDLL16.DLL, was not found.",
                             "Error Starting Program", platform::MB_OK | platform::MB_ICONSTOP);
    return 2;
  }
  kvx::SetAgentBuild(&kvx::win16::Agent16());
  kvx::SetDmiInventoryFactory(kvx::win16::MakeDmiInventory16);
  std::vector<std::string> args;
  args.push_back(station->system().GetModuleFileName());
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return kvx::RunShell(*station, std::move(args));
}
