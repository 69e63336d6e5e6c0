// migration_site: makes a large Halvard LAN Workstation site on the station named by
// KESTA_STATION, a copy of the migration sample station without its data files.
//
//   migration_site STATIONS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/station.h"
#include "tests/tools/site_generator.h"

int main(int argc, char** argv) {
  const long stations = argc == 2 ? std::atol(argv[1]) : 0;
  if (stations <= 0 || stations > 100000) {
    std::fprintf(stderr, "usage: migration_site STATIONS (1 to 100000)\n");
    return 2;
  }
  std::string error;
  const std::string directory = platform::ChooseStationDirectory(error);
  auto station = directory.empty() ? nullptr : platform::LoadStation(directory, error);
  kvx_test::SiteCounts counts;
  if (!station ||
      !kvx_test::GenerateSite(*station, static_cast<uint32_t>(stations), counts, error)) {
    std::fprintf(stderr, "migration_site: %s\n", error.c_str());
    return 1;
  }
  std::printf("%ld stations: %llu inventory, %llu metering, %llu distribution records\n", stations,
              static_cast<unsigned long long>(counts.inventory),
              static_cast<unsigned long long>(counts.metering),
              static_cast<unsigned long long>(counts.distribution));
  return 0;
}
