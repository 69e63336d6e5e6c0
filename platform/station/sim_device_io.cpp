// Placeholder until the device controls land: no devices.
#include "platform/station/sim_services.h"

namespace platform {
namespace {
class StubDeviceIo : public DeviceIo {
 public:
  std::unique_ptr<Device> OpenDevice(std::string_view, long* error) override {
    if (error) *error = 2;
    return nullptr;
  }
  long QueryDosDevice(std::string_view, std::string&) override { return 2; }
  bool DefineDosDevice(std::string_view, std::string_view) override { return false; }
  bool RemoveDosDevice(std::string_view, std::string_view) override { return false; }
};
}  // namespace

std::unique_ptr<DeviceIo> MakeSimDeviceIo(const SimContext&, std::string&) {
  return std::make_unique<StubDeviceIo>();
}
}  // namespace platform
