// kestactl: reads the agent's automation objects on the station named by KESTA_STATION (or
// the default station). kestactl --help tells how.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/client.h"
#include "platform/station.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kvx::automation::kClientUsage.c_str(), stdout);
      return 0;
    }
  }
  std::string error;
  const std::string directory = platform::ChooseStationDirectory(error);
  std::unique_ptr<platform::Station> station;
  if (!directory.empty()) station = platform::LoadStation(directory, error);
  if (!station) {
    std::fprintf(stderr, "kestactl: %s\n", error.c_str());
    return 1;
  }
  const int status = kvx::automation::RunClient(*station, args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
