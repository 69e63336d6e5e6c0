// User name and domain resolution, and the relaunch through KESTALDR.INI and the WIN.INI
// "run" entry when no user name can be had yet.
#pragma once
#include <string>
#include <vector>

#include "detect/domain_name.h"  // the domain-name lookup of the run

namespace platform {
class Station;
}

namespace kvx {

// The "Relaunched" value read from the loader file at an argument-less start; 0 otherwise.
int& Relaunched();

// Fills `buffer` (at most 255 characters) with the network user, the logged-on user or the
// process token's account, in that order of preference; "unknown" when none answers.
// `priority` (/GETNAME=) is carried but not applied. Non-zero on success.
int xGetUserName(platform::Station& station, std::string& buffer, const std::string& priority);

// Account name and domain of the running process's token. Either output may be null.
int GetUserDomain(platform::Station& station, std::string* account, std::string* domain);

// Writes KESTALDR.INI with the arguments after the program name and puts the program into the
// WIN.INI run entry unless it is already there. `args[0]` is the program path.
void ArrangeRelaunch(platform::Station& station, const std::vector<std::string>& args);

// At a start without arguments: reads the loader file and, when it holds arguments, replaces
// `args` (program path first) by the saved ones; then removes every KESTA32 piece from the
// run entry and deletes the loader file. Returns non-zero when `args` was rebuilt.
int RelaunchedStart(platform::Station& station, std::vector<std::string>& args);

}  // namespace kvx
