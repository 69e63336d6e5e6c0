// The identity database kestaid.db on arbitrary contents: a run reads whole records only,
// and its update writes exactly one record, where the station's stood or after the last whole
// one; every other station's record stays as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/build.h"
#include "agent/station_identity.h"
#include "fuzz_station.h"
#include "win16/netware.h"
#include "win16/run_control.h"

namespace {

constexpr size_t kRecord = 28;
const char kId[] = "0080C8AABBCC";

fuzz::StationFolder& TheFolder() {
  static fuzz::StationFolder folder(
      "kvx_kestaid_fuzz",
      {{"station.ini",
        "[station]\nplatform=win31\nprogram=F:\\AGENT\\KESTA16.EXE\nwindows=F:\\WINDOWS\n"
        "[clock]\nnow=1998-03-16 09:15:00\n[dos]\nboot=F\n[drives]\nF=remote\n"
        "[netware]\naddress=0000A1B2,0080C8AABBCC\nconnection=1\nserver=FS1\n"},
       {"drives/F/AGENT/KESTA16.EXE", "MZ"}});
  kvx::SetAgentBuild(&kvx::win16::Agent16());
  return folder;
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Station& station = TheFolder().station();
  const std::filesystem::path db = TheFolder().path() / "drives" / "F" / "AGENT" / "kestaid.db";
  const std::string before(reinterpret_cast<const char*>(data), size);
  std::ofstream(db, std::ios::binary | std::ios::trunc) << before;

  kvx::win16::ResetNetWare();
  kvx::StationIdentity identity(station);
  if (!identity.Read("F:\\AGENT\\KESTA16.EXE")) std::abort();
  identity.SetTimes(1, 0, 0, 0);
  if (!identity.WriteFixed()) std::abort();

  // Where the station's record stood: the first whole record with its identifier.
  const size_t whole = size / kRecord;
  size_t at = whole;
  for (size_t i = 0; i < whole; ++i) {
    if (std::memcmp(before.data() + i * kRecord, kId, 12) == 0) {
      at = i;
      break;
    }
  }
  const std::string after = ReadAll(db);
  const size_t expected = at < whole ? size : std::max(size, (whole + 1) * kRecord);
  if (after.size() != expected) std::abort();
  if (after.compare(0, at * kRecord, before, 0, at * kRecord) != 0) std::abort();
  if (after.compare(at * kRecord, 12, kId) != 0) std::abort();
  if (at < whole && after.compare((at + 1) * kRecord, std::string::npos, before, (at + 1) * kRecord,
                                  std::string::npos) != 0)
    std::abort();
  return 0;
}
