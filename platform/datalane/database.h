// One database: a schema and the SQLite file that holds its records. Each table is a SQLite
// table of fixed-length record blobs with one column per key segment of each index and one
// SQLite index per schema index, so reads by key are index seeks and walks are index scans
// with a cursor kept between calls. Writes go into a transaction that is committed every
// kBatchWrites writes, after kBatchMilliseconds, and when the database is closed; a crash
// loses at most that batch and never leaves the file damaged.
#pragma once
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/datalane/results.h"
#include "platform/datalane/schema.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::datalane {

inline constexpr uint32_t kBatchWrites = 20000;
inline constexpr int kBatchMilliseconds = 2000;

class Database;

// The position in one table of one connection.
class Cursor {
 public:
  Cursor(Database& db, uint32_t table);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Positions as `mode` says on `index` and reads that record into `record`.
  int32_t Read(int32_t mode, uint32_t index, std::span<const uint8_t> key, uint32_t keyLength,
               std::span<uint8_t> record);
  // Positions as a read would and deletes the record found.
  int32_t Delete(int32_t mode, uint32_t index, std::span<const uint8_t> key, uint32_t keyLength);
  // Replaces the current record.
  int32_t Rewrite(std::span<const uint8_t> record);
  // Stores a new record, which becomes the current one on `index`.
  int32_t Store(bool assignIdentifier, uint32_t index, std::span<uint8_t> record);
  // Forgets the live statement (before a commit, a reindex or a purge).
  void Release();

 private:
  friend class Database;
  enum class State { None, OnRecord, Gone, Pending, AtEnd };
  int32_t Position(int32_t mode, uint32_t index, std::span<const uint8_t> key, uint32_t keyLength);
  int32_t Next();
  int32_t Seek(sqlite3_stmt* statement);
  int32_t Take(sqlite3_stmt* statement);
  sqlite3_stmt* Statement(int kind, uint32_t index, size_t segments);
  bool LiveValid() const;

  Database& db_;
  uint32_t table_;
  State state_ = State::None;
  uint32_t index_ = 0;
  int64_t rowid_ = 0;
  std::vector<uint8_t> record_;  // the current record, or the one the position is at
  std::vector<uint8_t> prefix_;  // after a 201 that found nothing: the key it was given
  size_t prefixSegments_ = 0;
  sqlite3_stmt* live_ = nullptr;
  uint64_t liveGeneration_ = 0;
  std::map<uint64_t, sqlite3_stmt*> statements_;
};

class Database {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (or, with `create`, makes) the data file `dataName` in the folder `folderFd`,
  // which the database takes over. Null with the result code and a message on failure.
  static std::unique_ptr<Database> Open(int folderFd, const std::string& dataName, Schema schema,
                                        bool create, int32_t& result, std::string& message);

  const Schema& schema() const { return schema_; }
  const std::string& message() const { return message_; }

  // DL_OK when `table` can be used: it is in the schema and its statements are prepared.
  int32_t Ready(uint32_t table);
  int32_t Purge(uint32_t table);
  int32_t PackAndReindex(uint32_t table);
  int32_t Commit();
  // Records in a table; -1 when it cannot be counted.
  int64_t Count(uint32_t table);
  // SQLite's own check, then every record's length and key columns and the identifiers.
  // Empty when the database is sound; otherwise one line per fault.
  std::vector<std::string> Check();
  // Every record of a table in stored order, for dumps.
  int32_t Scan(uint32_t table, const std::function<bool(std::span<const uint8_t>)>& each);

 private:
  friend class Cursor;
  struct TableState {
    const Table* def = nullptr;
    std::string sqlName;    // "t400"
    std::string keyColumns; // ", k1_0, k1_1, ..." in index and segment order
    uint32_t idMark = 0;    // the largest identifier at offset 4 so far
    bool markDirty = false;
    uint64_t generation = 0;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* byId = nullptr;
  };

  Database() = default;
  bool Setup(bool create, int32_t& result);
  TableState* Table(uint32_t number);
  bool Prepare(TableState& t);
  sqlite3_stmt* Compile(const std::string& sql);
  int32_t Begin();
  int32_t Wrote(TableState& t);
  int32_t Failed(int32_t code, const std::string& what);
  bool Exec(const char* sql);

  int32_t InsertRecord(TableState& t, std::span<uint8_t> record, bool assignIdentifier,
                       int64_t& rowid);
  int32_t UpdateRecord(TableState& t, int64_t rowid, std::span<const uint8_t> record);
  int32_t DeleteRecord(TableState& t, int64_t rowid);

  void Register(Cursor* c) { cursors_.push_back(c); }
  void Unregister(Cursor* c);
  void ReleaseCursors();

  int folderFd_ = -1;
  sqlite3* db_ = nullptr;
  Schema schema_;
  std::vector<TableState> tables_;
  std::map<uint32_t, size_t> tableIndex_;
  std::vector<Cursor*> cursors_;
  bool inTransaction_ = false;
  bool broken_ = false;  // a commit failed: the batch is lost, so nothing more is done
  uint32_t pendingWrites_ = 0;
  std::chrono::steady_clock::time_point batchStart_;
  std::string message_;
};

}  // namespace platform::datalane
