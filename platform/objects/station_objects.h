// The object services of a station in a host directory: activation through the station's
// registry, and the local server on the station's socket (transport.h).
#pragma once
#include <memory>
#include <string>

#include "platform/objects.h"

namespace platform {
class Registry;
class Libraries;
}  // namespace platform

namespace platform::objects {

// Initialize fails when the station lacks OLE32.DLL. A client starts the server as the
// host program kesta32 beside the running program, with /Automation and KESTA_STATION set
// to `directory`.
std::unique_ptr<ObjectServices> MakeStationObjectServices(std::string directory,
                                                          Registry& registry,
                                                          Libraries& libraries);

}  // namespace platform::objects
