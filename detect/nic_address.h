// The network adapter address lookup: IPX, then NDIS on Windows NT, then NetBIOS.
#pragma once
#include <string>

namespace platform {
class Station;
}

namespace kvx {

// Fills `address` with 12 upper-case hex digits (empty when no source answered) and, when
// given, `segment` with the IPX network number as 8 hex digits.
void GetNicAddress(platform::Station& station, std::string& address,
                   std::string* segment = nullptr);

}  // namespace kvx
