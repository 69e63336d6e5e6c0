// The 16-bit agent's walks over real-mode memory that is damaged: the input patches bytes of
// a laid-out station's first megabyte (three bytes of linear address, a length, the bytes),
// then the parts and the identity's boot facts run over it. Every walk is bounded and every
// read stays inside what a selector maps.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_station.h"
#include "win16/boot.h"
#include "win16/lanman.h"
#include "win16/net.h"
#include "win16/netware.h"
#include "win16/operating_system.h"

namespace {

platform::Station& TheStation() {
  static fuzz::StationFolder folder(
      "kvx_memory_image_fuzz",
      {{"station.ini",
        "[station]\nplatform=win31\nprogram=C:\\KESTA16.EXE\nwindows=C:\\WINDOWS\n"
        "[environment]\nPATH=C:\\WINDOWS\n[dos]\nversion=6.22\ntrue_version=6.22\nboot=C\n"
        "lastdrive=F\n[drives]\nC=fixed\nF=remote\n"
        "[devices]\n0280:0000=PROTMAN$,C000,0012,001D\n0070:0023=CON,8013,06A7,06B2\n"
        "[lanman]\ncomputer=WKS\nuser=U\nlogon_domain=D\n[netbios]\nstatus=00A0C9123456\n"
        "[ndis]\nversion=2.01\nirq=5\ndescription=Adapter\nprotocol_ini=C:\\LANMAN.DOS\n"},
       {"drives/C/WINDOWS/WIN.INI", ""}});
  if (!folder.station().win16()) __builtin_trap();
  return folder.station();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Station& station = TheStation();
  platform::Win16& w = *station.win16();
  fuzz::MemoryPatches patches(w, data, size);

  kvx::win16::ResetNetWare();
  kvx::win16::ResetNdis();
  const uint8_t lastDrive = kvx::win16::LastDriveCount(station);
  kvx::win16::IsNetworked(station, lastDrive);
  kvx::win16::NdisPresent(station);
  kvx::win16::NdisInitialize(station);
  kvx::win16::CNet net(station);
  net.Detect();
  kvx::win16::OperatingSystemPart os(station);
  os.Detect();
  kvx::win16::EnvironmentPart env(station);
  env.Detect();
  return 0;
}
