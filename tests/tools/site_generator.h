// A large Halvard LAN Workstation site, for the migration benchmark and the kill test: on a
// copy of the migration sample station (without its data files), the Corvessa target made
// with a small installation's records, and the source databases filled for a number of
// workstations: about 200 inventory records each, with the program catalogue, the names
// and types they refer to, and the metering and distribution data of such a site.
#pragma once
#include <cstdint>
#include <string>

namespace platform {
class Station;
}

namespace kvx_test {

struct SiteCounts {
  uint64_t inventory = 0, metering = 0, distribution = 0, target = 0;
  uint64_t Sources() const { return inventory + metering + distribution; }
};

// False with `error` when a database cannot be made or filled.
bool GenerateSite(platform::Station& station, uint32_t stations, SiteCounts& counts,
                  std::string& error);

}  // namespace kvx_test
