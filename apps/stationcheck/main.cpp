// stationcheck: checks station directories before a program runs on them.
//   stationcheck [--quiet] STATION...
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "agent/station_needs.h"
#include "platform/station.h"

namespace {

constexpr const char* kVersion = "stationcheck (KVX Inventory Agent) 6.10";

constexpr const char* kUsage =
    "usage: stationcheck [--quiet] STATION...\n"
    "Loads each station directory as the programs do and reports, with file and line:\n"
    "lines of station.ini that do not parse or whose values are refused, sections and keys\n"
    "that nothing reads (a misspelt name), faults of registry.reg, attributes.lst and\n"
    "filetimes.lst, what the agent will lack (its program file, the ASPI library, a\n"
    "[version], a boot drive, a user name, an INBOX), a missing [cpu], and files whose\n"
    "times are not pinned while the station's clock is fixed.\n"
    "  --quiet     no line for a clean station\n"
    "  --help, --version\n"
    "Exit status: 0 every station clean, 1 something found, 2 usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> stations;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Arguments take effect in order: "--help" after an unknown option is not reached, because
    // that option has already ended the program with status 2.
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << kVersion << "\n";
      return 0;
    }
    if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "stationcheck: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else {
      stations.push_back(arg);
    }
  }
  if (stations.empty()) {
    std::cerr << "stationcheck: no station given\n" << kUsage;
    return 2;
  }

  int status = 0;
  // dir is a copy, so the trailing slashes can be cut without touching the list; "st/" is then
  // reported as "st/..." and not "st//...".
  for (std::string dir : stations) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::unique_ptr<platform::Station> station;
    std::vector<platform::StationFinding> found = platform::CheckStation(dir, &station);
    // The agent's needs can be checked only on a station that was loaded. When the pointer stays
    // null, the findings of CheckStation stand alone.
    if (station) {
      // Both checks share one list, so the count printed below covers them together.
      for (auto& lack : kvx::CheckAgentNeeds(*station)) found.push_back(std::move(lack));
    }
    for (const auto& f : found) {
      std::cout << dir << "/" << f.where << ": " << f.message << "\n";
    }
    if (!found.empty()) {
      // Once set, the 1 stays, even if the stations after this one have no findings.
      status = 1;
      std::cout << dir << ": " << found.size() << (found.size() == 1 ? " problem" : " problems")
                << "\n";
    } else if (!quiet) {
      // --quiet drops this line only; findings and their count are still printed.
      std::cout << dir << ": clean\n";
    }
  }
  return status;
}
