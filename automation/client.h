// The client of the agent's automation objects behind kestactl: lists the registered
// ProgIDs of a station, reads properties of objects it creates by ProgID, and tries a write.
#pragma once
#include <string>
#include <vector>

namespace platform {
class Station;
}

namespace kvx::automation {

extern const std::string kClientUsage;

// Runs one kestactl command line (without the program name) on the station. What it prints
// goes to `out` and `err`. Returns the exit status: 0 done, 1 refused or not found, 2 usage.
int RunClient(platform::Station& station, const std::vector<std::string>& args, std::string& out,
              std::string& err);

}  // namespace kvx::automation
