// Lays out the first megabyte of a DOS machine from the station's description: the interrupt
// vector table, the BIOS data area, the DOS list of lists with the NUL device and the current
// directory structure, the tables of the protocol manager and the Stacker driver, the device
// driver chain ([devices]), the memory control block chain with each program's segment prefix
// and environment ([mcb]), the hooked vectors ([vectors]) and the ROM at segment F000h.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/machine.h"
#include "platform/station/ini.h"
#include "platform/types.h"

namespace platform::dos {

// Reads a file of the station directory by its name there (for [bios] rom); false when it
// cannot be read.
using StationFileReader = std::function<bool(const std::string& name, Bytes& contents)>;

// Fills the machine's memory and completes its facts (the list of lists, the DOS memory pool,
// the protocol manager's chain, the Stacker driver, the current program). `environment` is
// the process environment ("NAME=value"), written into every program's environment block.
// False with `error` naming the file and the line when the description does not lay out:
// blocks that overlap, a chain that leaves memory, a pointer outside the megabyte.
bool BuildMemory(Machine& machine, const IniFile& ini, const std::vector<std::string>& environment,
                 const StationFileReader& readFile, std::string& error);

// A memory image of the first megabyte, used as it is: a shorter image leaves the rest 0,
// a longer one is cut. Sets the current program from the facts.
void LoadMemoryImage(Machine& machine, const Bytes& image);

}  // namespace platform::dos
