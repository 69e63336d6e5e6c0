/*
 * Describes the 16-bit DMI client to the shared inventory code; its wait hook yields through the
 * Win16 layer, or does nothing when the station has none.
 */
#include "win16/dmi_client.h"

#include "agent/cfg_coord.h"
#include "dmi/dmi_inv.h"
#include "platform/dmi.h"
#include "platform/station.h"

namespace kvx::win16 {
namespace {

void YieldToTasks(platform::Station& station) {
  if (platform::Win16* w = station.win16()) w->Yield();
}

}  // namespace

const DmiClientKind kDmiClient16 = {"DMIAPI.DLL", platform::kDmiLevelCheck16, false, 0x3000, YieldToTasks};

std::unique_ptr<DmiInventory> MakeDmiInventory16(platform::Station& station) {
  return MakeDmiInventory(station, kDmiClient16);
}

}  // namespace kvx::win16
