// The DMI client of the 16-bit agent: the 32-bit client's with the 16-bit service layer
// "DMIAPI.DLL" (found by the default search only), its level check, 0x3000 from SyncExec
// without an entry point, and a wait that yields to the other tasks.
#pragma once
#include <memory>

#include "dmi/dmi_base.h"

namespace platform {
class Station;
}

namespace kvx {
class DmiInventory;
}

namespace kvx::win16 {

extern const DmiClientKind kDmiClient16;

// The DMI inventory of a 16-bit run (SetDmiInventoryFactory).
std::unique_ptr<DmiInventory> MakeDmiInventory16(platform::Station& station);

}  // namespace kvx::win16
