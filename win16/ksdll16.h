// The maker's 16-bit support library KSDLL16, which the agent links: its Compaq queries, with
// the contract of KSTHK32's. Its processor routines are those of detect/cpu_routines, run on
// the station's processor.
#pragma once
#include <string>

namespace platform {
class Station;
}

namespace kvx::win16 {

// Non-zero on a Compaq machine; 0 when the library or its export is missing.
int CPQ16ISCOMPAQ(platform::Station& station);
// Each fills its output (cleared when nothing answers) and returns the library's status.
int CPQ16GETASSETTAG(platform::Station& station, std::string& tag);
int CPQ16GETSERIALNUM(platform::Station& station, std::string& serial);
int CPQ16GETBOARDREV(platform::Station& station, std::string& revision);
int CPQ16GETMACHINENAME(platform::Station& station, std::string& name);
int CPQ16GETMONITORINFO(platform::Station& station, std::string& serial, std::string& description);
int CPQ16WRITEASSETTAG(platform::Station& station, const std::string& tag);

}  // namespace kvx::win16
