/*
 * Builds a target site, then the inventory, metering and distribution databases, through one
 * Datalane session. GenerateSite runs the builders in a fixed order; a builder opens a Filler on a
 * configuration path, writes its tables in a chain joined by && and closes the connection. The
 * first failure ends the chain and the later builders, with the reason left in the shared error
 * text. Field values are computed from the record number, with no clock or random source, so two
 * runs with the same station count write the same values.
 */
#include "tests/tools/site_generator.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "migrate/record.h"
#include "platform/datalane/datalane.h"
#include "platform/station.h"

namespace kvx_test {
namespace {

using namespace platform::datalane;
using kvx::PutText;
using kvx::PutU32;

// Some of these counts are also divisors for references: n % kNames + 1 stays within 1 to kNames,
// so 499 gives 500 and 500 gives 1. Changing such a count moves the references with it.
constexpr uint32_t kNames = 500, kTypes = 100, kPrograms = 2000, kFileTypes = 50,
                   kManufacturers = 200, kCategories = 30;

std::string Text(const char* format, uint32_t n) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

// Connects to one database and writes numbered records to its tables. Open must succeed before Put
// or Plain, because db_ is null until then. There is no destructor, so the builder calls Close
// itself once its tables are done.
class Filler {
 public:
  Filler(Datalane& lib, uint32_t session, std::string& error, uint64_t& total)
      : lib_(lib), session_(session), error_(error), total_(total) {}

  bool Open(const std::string& config) {
    // The connection takes folder and file name apart, so the path needs a backslash:
    // F:\NORVALLE\DATABASE\PELLORN\PL400.CFG becomes F:\NORVALLE\DATABASE\PELLORN and PL400.CFG.
    const size_t slash = config.find_last_of('\\');
    if (lib_.CreateDatabase(config) != DL_OK ||
        lib_.DBConnectEx(session_, "", config.substr(0, slash), config.substr(slash + 1), "SITE", 0,
                         &conn_) != DL_OK) {
      error_ = config + ": " + lib_.LastError();
      return false;
    }
    db_ = lib_.DatabaseOf(conn_);
    return true;
  }

  // `count` records of `table`, each made by `fill` from a zeroed record and its number
  // (1, 2, ...), which is also its identifier at 4.
  bool Put(uint32_t table, uint32_t count,
           const std::function<void(std::vector<uint8_t>&, uint32_t)>& fill) {
    // Table numbers belong to the open database: 202 takes Code records in Distribution but Type
    // records in Target. The schema also gives the record length, and the offsets used by fill
    // must fit in it.
    const Table* t = db_->schema().Find(table);
    if (!t) {
      error_ = "no table " + std::to_string(table);
      return false;
    }
    std::vector<uint8_t> rec(t->length);
    for (uint32_t n = 1; n <= count; ++n) {
      // One buffer serves the whole table, so it is cleared first; otherwise the end of a longer
      // text would carry over from the record before.
      std::fill(rec.begin(), rec.end(), 0);
      PutU32(rec, 4, n);
      fill(rec, n);
      if (lib_.DBOperationEx(conn_, table, DL_ADD, DL_CURRENT, 0, 0,
                             static_cast<int32_t>(rec.size()), {}, rec) != DL_OK) {
        error_ = "table " + std::to_string(table) + ": " + lib_.LastError();
        return false;
      }
    }
    // Counted once the whole table is in; a table that fails halfway adds nothing, although its
    // earlier records were written.
    total_ += count;
    return true;
  }

  // Records that carry only their number and a text.
  bool Plain(std::initializer_list<uint32_t> tables, uint32_t count) {
    for (uint32_t table : tables) {
      // The text needs 16 bytes from offset 8, so tables with records under 24 bytes keep just the
      // number. A missing table gives length 0 here, and Put then reports it.
      const uint32_t length = db_->schema().Find(table) ? db_->schema().Find(table)->length : 0;
      if (!Put(table, count, [&](std::vector<uint8_t>& r, uint32_t n) {
            if (length >= 24) PutText(r, 8, 16, Text("record %u", n));
          })) {
        return false;
      }
    }
    return true;
  }

  void Close() {
    if (conn_) lib_.DBDisconnectEx(conn_);
    conn_ = 0;
  }

 private:
  Datalane& lib_;
  uint32_t session_;
  std::string& error_;
  uint64_t& total_;
  uint32_t conn_ = 0;
  Database* db_ = nullptr;
};

// Code 44 is the site record; 50 is there too, the others are the product's own.
void Code(std::vector<uint8_t>& r, uint32_t n, const char* site) {
  const uint32_t code = n == 1 ? 44 : n == 2 ? 50 : n + 100;
  PutU32(r, 16, code);
  PutText(r, 20, 64, code == 44 ? std::string(site) : Text("code %u", code));
}

void Name(std::vector<uint8_t>& r, uint32_t n) {
  PutU32(r, 8, n % 3);
  PutText(r, 16, 220, Text("name %u", n));
}

// Odd records refer to a name and even ones hold 0: with 500 names, record 3 refers to name 4 and
// record 499 to name 500. The text takes 210 bytes from 16, right up to the reference at 226.
void Type(std::vector<uint8_t>& r, uint32_t n, uint32_t names) {
  PutU32(r, 8, n % 2);
  PutText(r, 16, 210, Text("type %u", n));
  PutU32(r, 226, n % 2 ? n % names + 1 : 0);
}

// The tables that grow with the site add 200 records per station and the fixed ones 8980, so 10
// stations give a total of 10980.
bool Inventory(Datalane& lib, uint32_t session, uint32_t stations, uint64_t& total,
               std::string& error) {
  Filler f(lib, session, error, total);
  if (!f.Open("F:\\NORVALLE\\DATABASE\\PELLORN\\PL400.CFG")) return false;
  const uint32_t s = stations;
  // With 8 per station, records 1 to 8 give station 1 and 9 to 16 station 2. The table's count
  // must be the same multiple of the stations, or the numbers miss or pass the last station.
  auto station = [](uint32_t n, uint32_t per) { return (n - 1) / per + 1; };
  bool ok =
      f.Put(303, 60, [](std::vector<uint8_t>& r, uint32_t n) { Code(r, n, "BRANCH OFFICE"); }) &&
      f.Put(304, kNames, Name) &&
      f.Put(305, kTypes, [](std::vector<uint8_t>& r, uint32_t n) { Type(r, n, kNames); }) &&
      f.Plain({300, 301, 306, 307}, s) && f.Plain({312, 321, 328}, 2 * s) &&
      f.Plain({331}, 4 * s) && f.Put(302, 8 * s, [&](std::vector<uint8_t>& r, uint32_t n) {
        PutText(r, 8, 32, Text("hardware of station %u", station(n, 8)));
        PutU32(r, 192, n % 3);
        PutU32(r, 196, n % 5 == 0);
        PutU32(r, 204, n % kNames + 1);
      });
  for (uint32_t table : {323u, 317u, 326u, 332u}) {
    ok = ok && f.Put(table, 8 * s, [&](std::vector<uint8_t>& r, uint32_t n) {
      PutU32(r, 8, station(n, 8));
      for (size_t at = 16; at + 4 <= 48; at += 4) PutU32(r, at, n + static_cast<uint32_t>(at));
    });
  }
  ok = ok && f.Put(320, 8 * s, [&](std::vector<uint8_t>& r, uint32_t n) {
    PutU32(r, 8, station(n, 8));
    PutU32(r, 16, n % kNames + 1);
    PutU32(r, 26, n);
  }) && f.Put(308, 8 * s, [&](std::vector<uint8_t>& r, uint32_t n) {
    PutU32(r, 8, station(n, 8));
    PutU32(r, 16, n % kTypes + 1);
    PutText(r, 20, 32, Text("drive %u", n % 4));
  }) && f.Put(322, 30 * s, [&](std::vector<uint8_t>& r, uint32_t n) {
    PutU32(r, 8, station(n, 30));
    // Names repeat after 997 records, so record 998 is FILE1.EXE again, while the 30 files of one
    // station all differ.
    PutText(r, 52, 64, Text("C:\\PROGRAMS\\FILE%u.EXE", n % 997));
    PutU32(r, 116, n);
  }) && f.Put(309, kPrograms, [](std::vector<uint8_t>& r, uint32_t n) {
    PutText(r, 8, 80, Text("program %u", n));
    PutText(r, 88, 72, Text("%u.0", n % 7));
  }) && f.Put(319, 50 * s, [&](std::vector<uint8_t>& r, uint32_t n) {
    PutU32(r, 8, station(n, 50));
    PutU32(r, 12, n % kPrograms + 1);
    PutU32(r, 20, n % kNames + 1);
    PutU32(r, 28, n);
  }) && f.Put(324, 50 * s, [&](std::vector<uint8_t>& r, uint32_t n) {
    PutU32(r, 8, station(n, 50));
    PutU32(r, 12, n % 50);
    PutU32(r, 24, n % kPrograms + 1);
    PutU32(r, 28, n);
  }) && f.Put(316, 40, [](std::vector<uint8_t>& r, uint32_t n) {
    // Three groups: records 1 to 10 share 27 at offset 12, 11 to 30 hold their own number there,
    // and 31 to 40 hold 0 there with 1 at offset 8.
    PutU32(r, 8, n > 30 ? 1 : 0);
    PutU32(r, 12, n > 30 ? 0 : n <= 10 ? 27 : n);
    PutU32(r, 16, n);
    PutText(r, 24, 48, Text("category value %u", n));
  }) && f.Put(338, kPrograms, [](std::vector<uint8_t>& r, uint32_t n) {
    PutText(r, 8, 128, Text("program %u", n));
    PutText(r, 136, 64, Text("maker %u", n % 250));
    PutU32(r, 200, n % 40);
    PutU32(r, 204, n);
    PutText(r, 208, 64, Text("%u.0", n % 7));
    PutU32(r, 272, n % 10 == 0 ? 1 : 2);
  }) && f.Put(339, 2 * kPrograms, [](std::vector<uint8_t>& r, uint32_t n) {
    // Two files per program: records 1 and 2 give program 1, and 3999 and 4000 give program 2000.
    PutU32(r, 8, (n + 1) / 2);
    PutU32(r, 12, n % 60 + 1);
    PutText(r, 16, 48, Text("file%u.exe", n));
  }) && f.Put(340, kFileTypes, [](std::vector<uint8_t>& r, uint32_t n) {
    PutText(r, 16, 210, Text("FILETYPE%u", n));
  }) && f.Put(341, kManufacturers, [](std::vector<uint8_t>& r, uint32_t n) {
    PutText(r, 16, 128, Text("maker %u", n - 1));
    PutText(r, 144, 100, Text("%u Harbour Road", n));
    PutU32(r, 502, n);
  }) && f.Put(342, kCategories, [](std::vector<uint8_t>& r, uint32_t n) {
    PutU32(r, 16, n);
    PutText(r, 24, 168, Text("category %u", n));
  });
  f.Close();
  return ok;
}

// Serves both metering databases, which add to the same total; perStation sets just the size of
// table 415. Some smaller tables hold stations / 5 + 1 records, so 3 stations still give one and
// 10 give three.
bool Metering(Datalane& lib, uint32_t session, const char* config, uint32_t perStation,
              uint32_t stations, uint64_t& total, std::string& error) {
  Filler f(lib, session, error, total);
  if (!f.Open(config)) return false;
  const uint32_t s = stations;
  const bool ok =
      f.Put(402, 20, [](std::vector<uint8_t>& r, uint32_t n) { Code(r, n, "BRANCH OFFICE"); }) &&
      f.Put(403, 100, Name) &&
      f.Put(404, 30, [](std::vector<uint8_t>& r, uint32_t n) { Type(r, n, 100); }) &&
      f.Put(415, perStation * s,
            [](std::vector<uint8_t>& r, uint32_t n) {
              PutU32(r, 20, n % 30 + 1);
              PutText(r, 24, 32, Text("usage %u", n));
              r[66] = 1;
            }) &&
      f.Put(409, s / 5 + 1,
            [](std::vector<uint8_t>& r, uint32_t n) { PutU32(r, 20, n % 30 + 1); }) &&
      f.Plain({400, 401}, s / 5 + 1) && f.Plain({331, 407, 408, 410, 411, 328, 413, 406, 417}, 100);
  f.Close();
  return ok;
}

// The size doesn't follow the station count: 20 code records, three tables of 1000 and thirteen of
// 500 make 9520.
bool Distribution(Datalane& lib, uint32_t session, uint64_t& total, std::string& error) {
  Filler f(lib, session, error, total);
  if (!f.Open("F:\\NORVALLE\\DATABASE\\TORBELLE\\LOCAL\\TRB400.CFG")) return false;
  const bool ok =
      f.Put(202, 20, [](std::vector<uint8_t>& r, uint32_t n) { Code(r, n, "PACKAGE SITE"); }) &&
      f.Plain({400, 402, 408}, 1000) &&
      f.Plain({403, 409, 412, 203, 407, 406, 405, 414, 411, 401, 404, 410, 201}, 500);
  f.Close();
  return ok;
}

bool Target(Datalane& lib, uint32_t session, uint64_t& total, std::string& error) {
  Filler f(lib, session, error, total);
  if (!f.Open("\\\\CORV1\\SYS\\CORVESSA\\DATA\\HRV0000.CFG")) return false;
  const bool ok =
      f.Put(200, 10, [](std::vector<uint8_t>& r, uint32_t n) { Code(r, n, "CORVESSA HQ"); }) &&
      f.Put(201, 10, Name) &&
      f.Put(202, 10, [](std::vector<uint8_t>& r, uint32_t n) { Type(r, n, 10); }) &&
      f.Put(406, 100,
            [](std::vector<uint8_t>& r, uint32_t n) {
              PutText(r, 8, 64, Text("PROGRAM %u", n));
              PutU32(r, 72, 1);
              PutU32(r, 76, n % 50 + 1);
              PutText(r, 88, 64, Text("%u.0", n % 7));
              PutU32(r, 156, 2);
            }) &&
      f.Put(410, 50,
            [](std::vector<uint8_t>& r, uint32_t n) {
              PutText(r, 16, 64, Text("maker %u", n - 1));
            }) &&
      f.Put(413, 12,
            [](std::vector<uint8_t>& r, uint32_t n) {
              PutU32(r, 8, n <= 10 ? 1 : 0);
              PutU32(r, 12, n <= 10 ? 0 : 27);
              PutU32(r, 16, n);
              PutText(r, 24, 48, Text("category %u", n));
            }) &&
      f.Plain({101, 400, 402}, 10);
  f.Close();
  if (!ok) return false;
  // This second database gets no records: Open creates it and the connection is closed at once.
  Filler global(lib, session, error, total);
  if (!global.Open("\\\\CORV1\\SYS\\CORVESSA\\DATA\\HRV0000G.CFG")) return false;
  global.Close();
  return true;
}

}  // namespace

bool GenerateSite(platform::Station& station, uint32_t stations, SiteCounts& counts,
                  std::string& error) {
  Datalane lib(station.files(), station.profile());
  uint32_t session = 0;
  lib.DBInitSessionEx(&session);
  // The counts are added to, not set, so the caller passes them zeroed. After a failure they hold
  // the tables finished so far, and the session is still ended below.
  const bool ok = Target(lib, session, counts.target, error) &&
                  Inventory(lib, session, stations, counts.inventory, error) &&
                  Metering(lib, session, "F:\\NORVALLE\\DATABASE\\QUANMARK\\LOCAL\\QMK600.CFG", 10,
                           stations, counts.metering, error) &&
                  Metering(lib, session, "F:\\NORVALLE\\DATABASE\\QUANMARK\\GLOBAL\\QMK600.CFG", 2,
                           stations, counts.metering, error) &&
                  Distribution(lib, session, counts.distribution, error);
  lib.DBTerminateSessionEx(session);
  return ok;
}

}  // namespace kvx_test
