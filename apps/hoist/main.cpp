// hoist: the migration wizard on the station named by KESTA_STATION (or the default
// station). Without arguments it asks on the console; with options it runs at once.
#include <cstdio>
#include <string>
#include <vector>

#include "migrate/wizard.h"
#include "platform/station.h"

int main(int argc, char** argv) {
  std::string error;
  const std::string directory = platform::ChooseStationDirectory(error);
  if (directory.empty()) {
    std::fprintf(stderr, "hoist: %s\n", error.c_str());
    return 2;
  }
  auto station = platform::LoadStation(directory, error);
  if (!station) {
    std::fprintf(stderr, "hoist: %s\n", error.c_str());
    return 2;
  }
  return kvx::RunHoist(*station, std::vector<std::string>(argv + 1, argv + argc));
}
