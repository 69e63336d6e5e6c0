// The readers of the agent's state files on the boot drive, kesta.id and kesta.cus, on
// arbitrary contents.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "agent/categories.h"
#include "agent/config_options.h"
#include "agent/station_identity.h"
#include "platform/station.h"

namespace {

// Reports an empty adapter address, so the identity gets none from the station's hardware.
void NoNic(platform::Station&, std::string& address, std::string*) { address.clear(); }

// The station's folder, removed at exit.
struct Folder {
  // The process number keeps fuzzers running side by side out of each other's folders.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("kvx_state_fuzz_" + std::to_string(static_cast<long>(getpid())));
  ~Folder() {
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the process.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

platform::Station& TheStation() {
  // Declared before the station because statics are destroyed in reverse order: the station goes
  // first, then its folder.
  static Folder folder;
  static std::unique_ptr<platform::Station> station = [] {
    const std::filesystem::path& dir = folder.path;
    // Clears what an earlier process with the same number may have left.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "drives" / "C");
    // The temporary stream closes at the end of its statement, so the text is on disk before
    // LoadStation reads it.
    std::ofstream(dir / "station.ini") << "[station]\nplatform=win95\n"
                                          "program=C:\\KESTA32.EXE\nwindows=C:\\WINDOWS\n"
                                          "[version]\nmajor=4\n[clock]\nnow=1998-03-15 10:30:00\n"
                                          "[drives]\nC=fixed\n";
    std::ofstream(dir / "registry.reg")
        << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
           "Setup]\n\"BootDir\"=\"C:\\\\\"\n";
    std::string error;
    auto s = platform::LoadStation(dir.string(), error);
    if (!s) __builtin_trap();
    return s;
  }();
  return *station;
}

void Put(platform::Files& files, const char* path, const uint8_t* data, size_t size) {
  auto stream = files.Open(path, "wb");
  if (!stream) __builtin_trap();
  if (size) stream->Write(data, 1, size);
  stream->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvx::IdentityRecord decoded = kvx::DecodeIdentityRecord(data, size);
  uint8_t encoded[kvx::kIdentityRecordSize] = {};
  kvx::EncodeIdentityRecord(decoded, encoded);
  // Decoding and encoding must give back the input's bytes, as far as both reach: a short input is
  // compared over its own length, a long one over a single record.
  if (size > 0 && std::memcmp(encoded, data, size < sizeof encoded ? size : sizeof encoded) != 0)
    __builtin_trap();

  // The station's file layer costs far more than the readers: every corpus input and one
  // mutated input in 32 go through it.
  static unsigned calls = 0;
  // Calls 1 to 8 go on, 9 to 31 stop here, then 32, 64 and so on pass.
  if (++calls > 8 && calls % 32 != 0) return 0;
  platform::Station& station = TheStation();
  Put(station.files(), "C:\\kesta.id", data, size);
  Put(station.files(), "C:\\kesta.cus", data, size);

  kvx::StationIdentity identity(station, &NoNic);
  if (!identity.Read("C:\\KESTA32.EXE")) __builtin_trap();
  // The identifier must begin with the file's first bytes, 12 at most; a 5-byte file is checked
  // over 5.
  if (size > 0 && std::memcmp(identity.record.stationId, data, size < 12 ? size : 12) != 0)
    __builtin_trap();

  kvx::ConfigOptions config;
  kvx::ReadCustomDB(station, config);
  size_t whole = size / kvx::kSavedRevisionSize;
  // Only whole records count, up to 64: 70 records and a few stray bytes must give 64, and a file
  // shorter than one record none.
  if (config.savedRevisions.size() != (whole < 64 ? whole : 64)) __builtin_trap();
  return 0;
}
