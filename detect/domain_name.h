// The machine's and the user's domain names from the registry, for the run's user domain and
// the network part.
#pragma once
#include <string>

namespace platform {
class Station;
}

namespace kvx {

// userDomain 1: the user's logon domain; 0: the machine's domain or workgroup. Each fills
// `out` only when it finds a value and returns non-zero then.
int GetDomainNameNT(platform::Station& station, std::string& out, int userDomain);
int GetDomainName95(platform::Station& station, std::string& out, int userDomain);
// GetDomainNameNT on Windows NT, GetDomainName95 otherwise.
int GetDomainName(platform::Station& station, std::string& out, int userDomain);

}  // namespace kvx
