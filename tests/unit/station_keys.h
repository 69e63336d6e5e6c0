// For the test fixtures that write a station: the lines of its station.ini that no reader of
// the station takes, so that a misspelt key in a fixture shows instead of passing unseen.
#pragma once
#include <string>
#include <vector>

#include "platform/station.h"

namespace kvx_test {

inline std::vector<std::string> UnknownStationKeys(const std::string& directory) {
  std::vector<std::string> unknown;
  for (const platform::StationFinding& f : platform::CheckStation(directory)) {
    if (f.message.rfind("unknown ", 0) == 0) unknown.push_back(f.where + ": " + f.message);
  }
  return unknown;
}

}  // namespace kvx_test
