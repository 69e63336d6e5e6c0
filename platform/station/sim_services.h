// Makers of the simulated services that the station loader puts together. Each reads its
// sections of station.ini; on a malformed value it returns null and sets `error` to a text
// naming the file and the line.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/device_io.h"
#include "platform/libraries.h"
#include "platform/network.h"
#include "platform/ports.h"
#include "platform/processes.h"
#include "platform/processor.h"
#include "platform/station/ini.h"
#include "platform/win16.h"

namespace platform {

class Files;
class Registry;
class Clock;
class System;
namespace dos {
class Machine;
}

// The station keeps the parsed station.ini and the services for its whole life, so the
// references here stay valid as long as the station; a maker may keep them.
struct SimContext {
  const IniFile& ini;
  std::string directory;  // the station directory on the host
  Files& files;
  Registry& registry;
  Clock& clock;
  Win16* win16 = nullptr;  // on a win31 station
};

std::unique_ptr<Processor> MakeSimProcessor(const SimContext& ctx, std::string& error);  // [cpu]
std::unique_ptr<Ports> MakeSimPorts(const SimContext& ctx, std::string& error);  // [cmos]
// \\.\vwin32 and \\.\PhysicalDrive%d from [drives]; other device names go to the DOS
// device names of the NDIS query ([network] ndis).
std::unique_ptr<DeviceIo> MakeSimDeviceIo(const SimContext& ctx, std::string& error);
std::unique_ptr<Network> MakeSimNetwork(const SimContext& ctx, std::string& error);  // [network]
// Programs found by the program search and recorded in processes.log, never run.
std::unique_ptr<Processes> MakeSimProcesses(const std::string& directory, Files& files,
                                            System& system);
std::unique_ptr<Libraries> MakeSimLibraries(const SimContext& ctx,
                                            std::string& error);  // [libraries]
// DMIAPI32.DLL, the DMI service layer: [dmi] and its MIF database ([dmi] database, else the
// station's dmi.mif). Null with `error` on a malformed setting or a database that does not
// parse.
// `levelCheck` is the first word its command blocks must hold (kDmiLevelCheck32, or
// kDmiLevelCheck16 for DMIAPI.DLL).
std::shared_ptr<Library> MakeSimDmi(const SimContext& ctx, uint32_t levelCheck, std::string& error);
// The [dmi] settings of a station without the service layer, read so that they are checked.
bool CheckSimDmiSettings(const IniFile& ini, std::string& error);

// The DOS machine of a win31 station, its Windows 3.1 calls and its ports (CMOS from `cmos`,
// and the IDE controller). memory.bin, when the station has one, is the memory as it is;
// otherwise the builder lays it out from station.ini.
struct SimWin16Parts {
  std::unique_ptr<dos::Machine> machine;
  std::unique_ptr<Win16> win16;
  std::unique_ptr<Ports> ports;
};
bool MakeSimWin16(const SimContext& ctx, System& system, Ports& cmos, SimWin16Parts& out,
                  std::string& error);
// The libraries a 16-bit program links: NWCALLS, NWIPXSPX, NETAPI ([netware], [lanman]).
bool AddWin16NetworkLibraries(const SimContext& ctx,
                              std::map<std::string, std::shared_ptr<Library>>& byName,
                              std::string& error);

}  // namespace platform
