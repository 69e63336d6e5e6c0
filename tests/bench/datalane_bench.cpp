// The database library against bare SQLite: N records of 58 bytes inserted (operation 101,
// each given its identifier) and then read back in key order (202, then 204), against a
// program that does the same in one transaction with prepared statements on a table of the
// same shape (the record blob, its key column and that index). Prints the rates, their ratio
// and the resident memory after each quarter of the inserts, so a growth shows.
//
//   datalane_bench [--records N]
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/datalane/datalane.h"
#include "platform/station.h"
#include "tests/bench/bare_sqlite.h"

namespace fs = std::filesystem;
using namespace platform::datalane;
using namespace bench;

namespace {

Rates Library(const fs::path& dir, uint32_t records) {
  std::string error;
  auto station = platform::LoadStation(dir.string(), error);
  if (!station) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  Datalane lib(station->files(), station->profile());
  if (lib.CreateDatabase("C:\\BENCH\\BENCH.CFG") != DL_OK) {
    std::fprintf(stderr, "%s\n", lib.LastError().c_str());
    std::exit(1);
  }
  uint32_t session = 0, conn = 0;
  lib.DBInitSessionEx(&session);
  lib.DBConnectEx(session, "", "C:\\BENCH", "BENCH.CFG", "BENCH", 0, &conn);
  std::vector<uint8_t> rec(kLength), key(4, 0);
  Rates r;
  auto start = std::chrono::steady_clock::now();
  for (uint32_t n = 1; n <= records; ++n) {
    Fill(rec, n);
    if (lib.DBOperationEx(conn, 400, DL_INSERT, DL_CURRENT, 1, 4, kLength, key, rec) != DL_OK) {
      std::fprintf(stderr, "insert %u: %s\n", n, lib.LastError().c_str());
      std::exit(1);
    }
    if (n % (records / 4 ? records / 4 : 1) == 0) {
      std::printf("  library: %u inserted, resident %ld KiB\n", n, ResidentKiB());
    }
  }
  lib.DBDisconnectEx(conn);
  r.insert = records / Seconds(start);
  lib.DBConnectEx(session, "", "C:\\BENCH", "BENCH.CFG", "BENCH", 0, &conn);
  start = std::chrono::steady_clock::now();
  uint32_t seen = 0;
  for (int32_t rc = lib.DBOperationEx(conn, 400, DL_READ, DL_FIRST, 1, 4, kLength, key, rec);
       rc == DL_OK; rc = lib.DBOperationEx(conn, 400, DL_READ, DL_NEXT, 1, 4, kLength, key, rec)) {
    ++seen;
  }
  r.scan = seen / Seconds(start);
  std::printf("  library: %u read back, resident %ld KiB\n", seen, ResidentKiB());
  lib.DBTerminateSessionEx(session);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t records = 1000000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0) records = static_cast<uint32_t>(std::atol(argv[++i]));
  }
  const fs::path dir = fs::temp_directory_path() / ("datalane-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "drives/C/BENCH");
  std::ofstream(dir / "station.ini") << "[station]\nplatform=winnt\nprogram=C:\\BENCH.EXE\n";
  std::ofstream(dir / "drives/C/BENCH/BENCH.CFG") << "TABLE 400 58\nFIELD 4 U32 Id\nINDEX 1 4:U32\n";

  std::printf("%u records of %u bytes\n", records, kLength);
  const Rates bare = Bare(dir / "bare.db", records);
  const Rates lib = Library(dir, records);
  std::printf("insert: library %.0f/s, bare %.0f/s, ratio %.2f\n", lib.insert, bare.insert,
              lib.insert / bare.insert);
  std::printf("scan:   library %.0f/s, bare %.0f/s, ratio %.2f\n", lib.scan, bare.scan,
              lib.scan / bare.scan);
  fs::remove_all(dir);
  return 0;
}
