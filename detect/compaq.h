// The Compaq machine queries of KSTHK32.DLL. Each call loads the library by name, looks its
// export up, calls it and releases the library; on Windows NT none loads it.
#pragma once
#include <string>

namespace platform {
class Station;
}

namespace kvx {

// Non-zero on a Compaq machine; 0 when the library or its export is missing.
int cpqIsCompaq(platform::Station& station);
// Each fills its output (cleared when nothing answers) and returns the library's status,
// or 0 when the library or export is missing.
int cpqGetAssetTag(platform::Station& station, std::string& tag);
int cpqGetSerialNum(platform::Station& station, std::string& serial);
int cpqGetBoardRev(platform::Station& station, std::string& revision);
int cpqGetMachineName(platform::Station& station, std::string& name);
int cpqGetMonitorInfo(platform::Station& station, std::string& serial, std::string& description);
// Writes a new asset tag into the machine (the /COMPAQ= option). Non-zero on success.
int cpqWriteAssetTag(platform::Station& station, const std::string& tag);

}  // namespace kvx
