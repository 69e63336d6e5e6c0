// The network part of the 16-bit agent (id 3, "Net", its adapter written as id 2): NetWare
// through the client and the IPX diagnostic services, or LAN Manager through its library,
// NetBIOS and the NDIS protocol manager.
#pragma once
#include <cstdint>
#include <string>

#include "detect/network.h"
#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

// The fields are those of the 32-bit part; this build holds one adapter, and never sets the
// domains.
class CNet : public kvx::CNet {
 public:
  enum : uint16_t { kLanManager = 2, kNetWare = 4, kNone = 255 };

  explicit CNet(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  LanCard& adapter = lanCards[0];

 private:
  int InitializeNetwork();
  void NetWareFacts();
  void LanManagerFacts();
  platform::Station& station_;
};

}  // namespace kvx::win16
