// For tests that watch or replace one service of a loaded station: every service of the base
// station, and a test's own class overrides the ones it needs.
#pragma once
#include "platform/station.h"

namespace kvx_test {

class ForwardingStation : public platform::Station {
 public:
  explicit ForwardingStation(platform::Station& base) : base_(base) {}
  platform::Registry& registry() override { return base_.registry(); }
  platform::Files& files() override { return base_.files(); }
  platform::Profile& profile() override { return base_.profile(); }
  platform::System& system() override { return base_.system(); }
  platform::Clock& clock() override { return base_.clock(); }
  platform::Processor& processor() override { return base_.processor(); }
  platform::Ports& ports() override { return base_.ports(); }
  platform::DeviceIo& devices() override { return base_.devices(); }
  platform::Network& network() override { return base_.network(); }
  platform::Libraries& libraries() override { return base_.libraries(); }
  platform::Ui& ui() override { return base_.ui(); }
  platform::Win16* win16() override { return base_.win16(); }
  void SetUi(platform::Ui* ui) override { base_.SetUi(ui); }

 protected:
  platform::Station& base_;
};

}  // namespace kvx_test
