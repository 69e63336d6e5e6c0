// The agent's INI reader on arbitrary files: it never reads past what it keeps, never gives
// more than the buffer holds, and always ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_station.h"
#include "win16/ini_file.h"

namespace {

// The folder and its station are built on the first call and reused by every later input; a run
// changes only C:\FUZZ.INI in it.
platform::Station& TheStation() {
  static fuzz::StationFolder folder(
      "kvx_ini_value_fuzz",
      {{"station.ini",
        "[station]\nplatform=win31\nprogram=C:\\KESTA16.EXE\nwindows=C:\\WINDOWS\n[drives]\nC=fixed\n"},
       {"drives/C/WINDOWS/WIN.INI", ""}});
  return folder.station();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Station& station = TheStation();
  {
    auto stream = station.files().Open("C:\\FUZZ.INI", "wb");
    if (!stream) __builtin_trap();
    if (size) stream->Write(data, 1, size);
    // Closed before the lookups, which open the file again by its name.
    stream->Close();
  }
  static const char* const kLookups[][2] = {
      {"boot.description", "network.drv"}, {"386Enh", "PagingFile"}, {"TCPIP_XIF", "IPADDRESS0"},
      {"", ""}, {"s", "k"}};
  // The first byte serves twice, as file content and as a buffer size from 1 to 64: '[' is 91, so
  // 1 + 27 gives 28. An empty input has no byte to read and takes 16.
  const size_t bufferSize = size ? 1 + data[0] % 64 : 16;
  for (const auto& lookup : kLookups) {
    std::string value;
    const int length = kvx::win16::ReadIniValue(station, lookup[0], lookup[1], "default", value,
                                                bufferSize, "C:\\FUZZ.INI");
    // Strictly less, because the buffer also has to hold the closing NUL: a size of 28 allows 27
    // characters, and a size of 1 only the empty string, so even "default" must be cut.
    if (value.size() >= bufferSize || length != static_cast<int>(value.size())) std::abort();
  }
  return 0;
}
