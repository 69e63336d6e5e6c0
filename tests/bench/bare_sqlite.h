// What the benchmarks of the database library share: the bare SQLite program that the
// library is measured against (N records of 58 bytes inserted in one transaction with
// prepared statements on a table of the library's shape, then read back in key order), the
// clock and the resident memory.
#pragma once
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// Bare writes bytes 4 to 7 of a record, Fill bytes 8 to 47 and byte 52, so this can't drop below
// 53.
constexpr uint32_t kLength = 58;

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Finds the VmRSS line; atol skips the blanks after the six-character label and stops at the unit.
// Gives -1 when no such line can be read.
inline long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Bytes 4 to 7 stay zero for the record's key. Byte 52 keeps only the low eight bits of n: 300 is
// stored as 44.
inline void Fill(std::vector<uint8_t>& rec, uint32_t n) {
  std::memset(rec.data(), 0, rec.size());
  std::snprintf(reinterpret_cast<char*>(rec.data()) + 8, 40, "workstation %u", n);
  rec[52] = static_cast<uint8_t>(n);
}

struct Rates {
  double insert = 0, scan = 0;
};

// sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE, so these pass too. Anything else ends
// the process.
inline void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The file must not hold a table t yet, or CREATE TABLE fails and Check exits.
inline Rates Bare(const std::filesystem::path& file, uint32_t records) {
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
    // Must follow Fill, which clears these bytes.
    std::memcpy(rec.data() + 4, &n, 4);
    // With SQLITE_STATIC SQLite keeps the pointer and makes no copy, so rec must stay unchanged
    // until the step is done.
    sqlite3_bind_blob(insert, 1, rec.data(), kLength, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, n);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  // The commit is inside the timed span, so the insert rate includes it.
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  r.insert = records / Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_stmt* scan = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT id, rec FROM t ORDER BY k1_0, id", -1, &scan, nullptr), db);
  start = std::chrono::steady_clock::now();
  uint32_t seen = 0;
  while (sqlite3_step(scan) == SQLITE_ROW) {
    // The blob pointer is valid only until the next step; copying also makes the scan read the
    // whole record.
    std::memcpy(rec.data(), sqlite3_column_blob(scan, 1), kLength);
    ++seen;
  }
  r.scan = seen / Seconds(start);
  sqlite3_finalize(scan);
  sqlite3_close(db);
  std::printf("  bare SQLite: %u read back, resident %ld KiB\n", seen, ResidentKiB());
  return r;
}

}  // namespace bench
