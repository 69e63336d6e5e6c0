// The network part: adapter address and IPX segment, IP address, domains, the NetWare login
// server and up to eight network adapters (written as records of the "Lan Card" part).
#pragma once
#include <cstdint>
#include <string>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

struct VersionPair {
  uint16_t major = 0, minor = 0;
};

struct LanCard {
  VersionPair driverVersion;
  uint16_t ioBase = 0;  // 0: not known
  uint16_t irq = 0;     // 0: not known
  std::string vendorName;  // up to 127 characters
};

class CNet : public Part {
 public:
  static constexpr int kMaxLanCards = 8;
  explicit CNet(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  int Write(InventoryFile& file) override;

  // Fields the 16-bit build fills keep their initial values here.
  uint16_t networkType = 255;
  uint16_t netbiosAvailable = 255;
  std::string networkName, loginServer, nicAddress, ipAddress, networkSegment, machineDomain,
      userDomain;
  VersionPair shellVersion, ipxVersion, ipxodiVersion, spxVersion, lslVersion, vlmVersion;
  std::string networkDriver;
  int32_t lanCardCount = 0;
  LanCard lanCards[kMaxLanCards];

 protected:
  // " ", "Network Information:" and the lines of the network table whose values are set;
  // the Windows network driver's, the table's last, only `withDriver`.
  void DisplayNetworkTable(ReportSink& sink, bool withDriver) const;

 private:
  void AdaptersNT();
  void Adapters95();
  void GetIpAddress();
  void GetLoginServer();
  platform::Station& station_;
};

}  // namespace kvx
