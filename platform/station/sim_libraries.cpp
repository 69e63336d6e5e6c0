// Placeholder until the libraries land: none present.
#include "platform/station/sim_services.h"

namespace platform {
namespace {
class StubLibraries : public Libraries {
 public:
  std::shared_ptr<Library> LoadLibrary(std::string_view) override { return nullptr; }
};
}  // namespace

std::unique_ptr<Libraries> MakeSimLibraries(const SimContext&, std::string&) {
  return std::make_unique<StubLibraries>();
}
}  // namespace platform
