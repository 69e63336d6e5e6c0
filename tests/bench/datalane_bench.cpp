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

namespace fs = std::filesystem;
using namespace platform::datalane;

namespace {

constexpr uint32_t kLength = 58;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void Fill(std::vector<uint8_t>& rec, uint32_t n) {
  std::memset(rec.data(), 0, rec.size());
  std::snprintf(reinterpret_cast<char*>(rec.data()) + 8, 40, "workstation %u", n);
  rec[52] = static_cast<uint8_t>(n);
}

struct Rates {
  double insert = 0, scan = 0;
};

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

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

Rates Bare(const fs::path& file, uint32_t records) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db);
  Check(sqlite3_exec(db,
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, rec BLOB NOT NULL, k1_0 INTEGER);"
                     "CREATE INDEX t_i1 ON t(k1_0);",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t(rec, k1_0) VALUES(?, ?)", -1, &insert, nullptr), db);
  std::vector<uint8_t> rec(kLength);
  Rates r;
  auto start = std::chrono::steady_clock::now();
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  for (uint32_t n = 1; n <= records; ++n) {
    Fill(rec, n);
    std::memcpy(rec.data() + 4, &n, 4);
    sqlite3_bind_blob(insert, 1, rec.data(), kLength, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, n);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  r.insert = records / Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_stmt* scan = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT id, rec FROM t ORDER BY k1_0, id", -1, &scan, nullptr), db);
  start = std::chrono::steady_clock::now();
  uint32_t seen = 0;
  while (sqlite3_step(scan) == SQLITE_ROW) {
    std::memcpy(rec.data(), sqlite3_column_blob(scan, 1), kLength);
    ++seen;
  }
  r.scan = seen / Seconds(start);
  sqlite3_finalize(scan);
  sqlite3_close(db);
  std::printf("  bare SQLite: %u read back, resident %ld KiB\n", seen, ResidentKiB());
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
