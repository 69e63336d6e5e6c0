// DOS device names (QueryDosDevice, DefineDosDevice, RemoveDosDevice) of a simulated station,
// and the adapter devices they lead to. The station's DeviceIo keeps one of these and hands
// it the device paths it does not know itself.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device_io.h"
#include "platform/station/sim_services.h"
#include "platform/types.h"

namespace platform {

class SimDosDevices {
 public:
  // Reads [network] ndis (the adapter's answer) and dos.NAME=target (names the station has
  // from the start). Null with `error` on a malformed value.
  static std::unique_ptr<SimDosDevices> Make(const SimContext& ctx, std::string& error);

  long Query(std::string_view name, std::string& target) const;
  bool Define(std::string_view name, std::string_view target);
  // Removes the latest definition of the name whose target matches exactly.
  bool Remove(std::string_view name, std::string_view target);
  // "\\.\NAME": the adapter device of a name defined with a "\Device\..." target; null with
  // ERROR_FILE_NOT_FOUND otherwise.
  std::unique_ptr<Device> Open(std::string_view path, long* error);

 private:
  bool hasNdis_ = false;
  Bytes ndis_;
  std::vector<std::pair<std::string, std::string>> names_;  // name, target; latest last
};

}  // namespace platform
