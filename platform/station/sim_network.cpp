// Placeholder until the network services land: every source fails.
#include "platform/station/sim_services.h"

namespace platform {
namespace {
class StubNetwork : public Network {
 public:
  std::optional<std::string> GetHostName() override { return std::nullopt; }
  std::optional<std::string> GetHostAddress(std::string_view) override { return std::nullopt; }
  std::optional<IpxAddress> IpxOwnAddress() override { return std::nullopt; }
  uint8_t NetBiosReset(uint8_t) override { return NRC_ENVNOTDEF; }
  uint8_t NetBiosAdapterStatus(uint8_t, std::string_view, Bytes&, uint16_t) override {
    return NRC_ENVNOTDEF;
  }
  long WNetGetConnection(std::string_view, std::string&) override { return ERROR_NOT_CONNECTED; }
};
}  // namespace

std::unique_ptr<Device> OpenSimNdisDevice(const SimContext&, std::string_view) { return nullptr; }
std::unique_ptr<Network> MakeSimNetwork(const SimContext&, std::string&) {
  return std::make_unique<StubNetwork>();
}
}  // namespace platform
