// Registration of the automation classes under HKEY_CLASSES_ROOT, its removal, and the
// network path of the program that registration writes as each class's LocalServer32.
#pragma once
#include <string>
#include <string_view>

namespace platform {
class Station;
}

namespace kvx::automation {

// For each class: the ProgID key with its CLSID, the class id key with the type name and
// its ProgID, InprocHandler32 and LocalServer32 keys; then LocalServer32 set to the network
// path of the program, or its local path when there is none. Keys that cannot be written
// are skipped without a word. Returns non-zero.
int RegisterAutomation(platform::Station& station);
// Removes what registration wrote: each class's ProgID key (the one its class id key names)
// and its class id key. Returns non-zero.
int UnregisterAutomation(platform::Station& station);

// The network path of `path` (at most 260 characters): the UNC path through the connected
// disk resource of its drive, or the NetWare form through the NetWare provider. 0 when
// neither can be made. `showMessages`: a missing MPR.DLL is reported in a message box.
int MakeNetworkPath(platform::Station& station, const std::string& path, std::string& out,
                    bool showMessages);

// True when a LocalServer32 value names this station's agent program: its local path or the
// network path registration writes for it.
bool IsAgentServerPath(platform::Station& station, std::string_view serverPath);

}  // namespace kvx::automation
