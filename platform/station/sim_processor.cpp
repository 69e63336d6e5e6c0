// Placeholder until the modelled processor lands: a processor without CPUID or counters.
#include "platform/station/sim_services.h"

namespace platform {
namespace {
class StubProcessor : public Processor {
 public:
  bool HasCpuid() override { return false; }
  CpuidResult Cpuid(uint32_t) override { return {}; }
  uint64_t ReadTimeStampCounter() override { return 0; }
  std::optional<int64_t> QueryPerformanceCounter() override { return std::nullopt; }
  std::optional<int64_t> QueryPerformanceFrequency() override { return std::nullopt; }
  void SetThreadPriority(ThreadPriority) override {}
};
class StubPorts : public Ports {
 public:
  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t, uint8_t) override {}
};
}  // namespace

std::unique_ptr<Processor> MakeSimProcessor(const SimContext&, std::string&) {
  return std::make_unique<StubProcessor>();
}
std::unique_ptr<Ports> MakeSimPorts(const SimContext&, std::string&) {
  return std::make_unique<StubPorts>();
}
}  // namespace platform
