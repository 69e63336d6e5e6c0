/*
 * Keeps fixed-length records in SQLite tables and reads them in key order through cursors. A
 * record is stored whole as a blob in rec, with its index segments copied into key columns so that
 * SQLite can order by them. A Cursor finds rows with cached SELECTs and keeps a copy of its
 * record, so it can seek onward after a write has changed the table. Writes go through Database,
 * which groups them into transactions that Wrote, Commit or the destructor ends. Cursors must be
 * destroyed before their Database.
 */
#include "platform/datalane/database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/datalane/confined_vfs.h"

namespace platform::datalane {
namespace {

// Which rows a cursor SELECT covers: kFirst has no WHERE, kAfter takes rows strictly beyond a
// given key and id, kFrom takes rows whose leading key segments are at or above the given ones.
enum : int { kFirst = 0, kAfter = 1, kFrom = 2 };

uint32_t U32At(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int64_t IntegerAt(ValueType type, const uint8_t* p) {
  switch (type) {
    case ValueType::U8: return p[0];
    case ValueType::U16: return uint16_t(p[0] | p[1] << 8);
    // The cast through int16_t restores the sign: the bytes FE FF are 65534 as U16 but -2 as I16.
    case ValueType::I16: return int16_t(uint16_t(p[0] | p[1] << 8));
    case ValueType::I32: return int32_t(U32At(p));
    default: return U32At(p);
  }
}

// Text ends at its first zero byte or fills the width: "AB", a zero and "x" in a width of 4 have
// length 2, and what follows the zero takes no part in the key.
size_t TextLength(const uint8_t* p, uint32_t width) {
  const void* zero = std::memchr(p, 0, width);
  return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : width;
}

// Binds one key segment whose bytes start at `p`.
void BindSegment(sqlite3_stmt* s, int param, const Segment& seg, const uint8_t* p,
                 sqlite3_destructor_type keep) {
  if (IsInteger(seg.type)) {
    sqlite3_bind_int64(s, param, IntegerAt(seg.type, p));
    return;
  }
  const size_t n = seg.type == ValueType::Text ? TextLength(p, seg.width) : seg.width;
  if (n == 0) {
    // An empty text is bound as a zero-length blob, not NULL, because a comparison with NULL in
    // the seek statements would not come out true.
    sqlite3_bind_zeroblob(s, param, 0);
  } else {
    sqlite3_bind_blob(s, param, p, static_cast<int>(n), keep);
  }
}

// The first `count` segments of a record's key (at their record offsets) bound from `param`.
int BindRecordKey(sqlite3_stmt* s, int param, const Index& index, size_t count,
                  const uint8_t* record, sqlite3_destructor_type keep) {
  for (size_t i = 0; i < count; ++i) {
    BindSegment(s, param++, index.segments[i], record + index.segments[i].offset, keep);
  }
  return param;
}

// The same from a key buffer, whose segments follow each other.
void BindKeyBuffer(sqlite3_stmt* s, const Index& index, size_t count, const uint8_t* key) {
  // Widths 2 and 10 put the segments at key bytes 0 and 2, whatever their offsets in the record.
  // The bytes are copied, since the statement can stay live after the caller's key buffer is gone.
  uint32_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    BindSegment(s, static_cast<int>(i + 1), index.segments[i], key + at, SQLITE_TRANSIENT);
    at += index.segments[i].width;
  }
}

// The record blob and every key column of a store, from the first parameter; the next one.
int BindRecord(sqlite3_stmt* s, const Table& def, const uint8_t* record, size_t length) {
  // A statement that is still stepping refuses new bindings, hence the reset first. The bytes are
  // not copied, so the caller must step and reset before record goes away. Parameters follow the
  // column order of Prepare: rec, then index by index, segment by segment.
  sqlite3_reset(s);
  sqlite3_bind_blob(s, 1, record, static_cast<int>(length), SQLITE_STATIC);
  int param = 2;
  for (const Index& index : def.indexes) {
    param = BindRecordKey(s, param, index, index.segments.size(), record, SQLITE_STATIC);
  }
  return param;
}

bool SegmentEqual(const Segment& seg, const uint8_t* a, const uint8_t* b) {
  if (IsInteger(seg.type)) return IntegerAt(seg.type, a) == IntegerAt(seg.type, b);
  if (seg.type == ValueType::Bytes) return std::memcmp(a, b, seg.width) == 0;
  const size_t n = TextLength(a, seg.width);
  return n == TextLength(b, seg.width) && std::memcmp(a, b, n) == 0;
}

// How many whole segments `keyLength` covers; -1 when it ends inside one or beyond the key.
int SegmentsFor(const Index& index, uint32_t keyLength) {
  // With widths 4 and 10, a length of 0, 4 or 14 gives 0, 1 or 2 segments; 5 or 20 gives -1.
  uint32_t at = 0;
  for (size_t i = 0; i <= index.segments.size(); ++i) {
    if (at == keyLength) return static_cast<int>(i);
    if (i == index.segments.size()) break;
    at += index.segments[i].width;
  }
  return -1;
}

// The key column of segment `segment` of index `index`: "k4_2".
std::string Column(uint32_t index, size_t segment) {
  return "k" + std::to_string(index) + "_" + std::to_string(segment);
}

// The key columns of the first `count` segments of an index, comma-separated.
std::string Columns(uint32_t index, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (i ? ", " : "") + Column(index, i);
  return s;
}

std::string Columns(const Index& index) { return Columns(index.number, index.segments.size()); }

}  // namespace

// ---- Cursor ----

Cursor::Cursor(Database& db, uint32_t table) : db_(db), table_(table) { db_.Register(this); }

Cursor::~Cursor() {
  for (auto& [k, s] : statements_) sqlite3_finalize(s);
  db_.Unregister(this);
}

// Just the open read ends; state_, rowid_ and record_ stay, so Next can find the place again with
// a fresh seek.
void Cursor::Release() {
  if (live_) sqlite3_reset(live_);
  live_ = nullptr;
}

// Wrote raises the table's generation, so a statement started before a write, by this cursor or
// another, no longer counts: the rows may have moved under it.
bool Cursor::LiveValid() const {
  return live_ && liveGeneration_ == db_.Table(table_)->generation;
}

// The cache key packs the kind in the low 8 bits, the index number from bit 8 and the segment
// count from bit 40: kFrom on index 4 with 2 segments is 2 + (4 << 8) + (2 << 40). A cached
// statement comes back reset but with its old bindings, so the caller must bind again.
sqlite3_stmt* Cursor::Statement(int kind, uint32_t index, size_t segments) {
  const uint64_t id = uint64_t(kind) | uint64_t(index) << 8 | uint64_t(segments) << 40;
  auto it = statements_.find(id);
  if (it != statements_.end()) {
    sqlite3_reset(it->second);
    return it->second;
  }
  const Database::TableState& t = *db_.Table(table_);
  std::string sql = "SELECT id, rec FROM " + t.sqlName;
  if (index == 0) {
    if (kind == kAfter) sql += " WHERE id > ?";
    sql += " ORDER BY id";
  } else {
    const Index& def = *t.def->FindIndex(index);
    const std::string all = Columns(def);
    // Records may share a key, so id breaks the tie; without it the remaining duplicates of a key
    // would be skipped. Index 4 with two segments gives (k4_0, k4_1, id) > (?, ?, ?), and the loop
    // runs one step past the segments to add the mark for id.
    if (kind == kAfter) {
      sql += " WHERE (" + all + ", id) > (";
      for (size_t i = 0; i <= def.segments.size(); ++i) sql += i ? ", ?" : "?";
      sql += ")";
    } else if (kind == kFrom) {
      std::string marks;
      for (size_t i = 0; i < segments; ++i) marks += i ? ", ?" : "?";
      sql += " WHERE (" + Columns(index, segments) + ") >= (" + marks + ")";
    }
    sql += " ORDER BY " + all + ", id";
  }
  sqlite3_stmt* s = db_.Compile(sql);
  if (s) statements_[id] = s;
  return s;
}

// Takes the row `s` has just stepped to (or reports the end, or a fault).
int32_t Cursor::Take(sqlite3_stmt* s) {
  const Database::TableState& t = *db_.Table(table_);
  const int n = sqlite3_column_bytes(s, 1);
  const void* blob = sqlite3_column_blob(s, 1);
  // Copies elsewhere rely on record_ having the table's record length, so a row of another size is
  // reported and ends the run.
  if (n != static_cast<int>(t.def->length) || !blob) {
    state_ = State::AtEnd;
    return db_.Failed(DL_DAMAGED, "table " + std::to_string(table_) + ": a record of " +
                                      std::to_string(n) + " bytes");
  }
  rowid_ = sqlite3_column_int64(s, 0);
  // The blob belongs to the statement and is gone at its next step or reset, so the record is
  // copied.
  record_.assign(static_cast<const uint8_t*>(blob), static_cast<const uint8_t*>(blob) + n);
  state_ = State::OnRecord;
  return DL_OK;
}

// Steps `s`, which becomes the live statement, to its first row.
int32_t Cursor::Seek(sqlite3_stmt* s) {
  if (!s) return db_.Failed(DL_DAMAGED, sqlite3_errmsg(db_.db_));
  live_ = s;
  liveGeneration_ = db_.Table(table_)->generation;
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return Take(s);
  Release();
  state_ = State::AtEnd;
  if (rc == SQLITE_DONE) return DL_END_OF_TABLE;
  return db_.Failed(DL_DAMAGED, sqlite3_errmsg(db_.db_));
}

int32_t Cursor::Next() {
  const Database::TableState& t = *db_.Table(table_);
  switch (state_) {
    case State::None: return DL_NO_CURRENT;
    case State::AtEnd: return DL_END_OF_TABLE;
    case State::Pending: {
      // After a missed DL_EQUAL the statement already stands on the following record, so it is
      // taken without a step, which would skip it. If a write came between, the saved key prefix
      // finds the place again.
      if (LiveValid()) return Take(live_);
      sqlite3_stmt* s = Statement(kFrom, index_, prefixSegments_);
      if (!s) return db_.Failed(DL_DAMAGED, sqlite3_errmsg(db_.db_));
      BindKeyBuffer(s, *t.def->FindIndex(index_), prefixSegments_, prefix_.data());
      return Seek(s);
    }
    case State::OnRecord:
    case State::Gone: break;
  }
  if (LiveValid()) {
    const int rc = sqlite3_step(live_);
    if (rc == SQLITE_ROW) return Take(live_);
    Release();
    state_ = State::AtEnd;
    return rc == SQLITE_DONE ? DL_END_OF_TABLE : db_.Failed(DL_DAMAGED, sqlite3_errmsg(db_.db_));
  }
  // The place is found from record_ and rowid_, so this works even when the record has been
  // deleted. After a Rewrite that moved the key from 10 to 50, reading goes on behind 50, since
  // record_ holds the new bytes.
  sqlite3_stmt* s = Statement(kAfter, index_, 0);
  if (!s) return db_.Failed(DL_DAMAGED, sqlite3_errmsg(db_.db_));
  int param = 1;
  if (index_ != 0) {
    const Index& def = *t.def->FindIndex(index_);
    // The key is copied because Take overwrites record_ while this statement is still live and
    // using its parameters.
    param = BindRecordKey(s, 1, def, def.segments.size(), record_.data(), SQLITE_TRANSIENT);
  }
  sqlite3_bind_int64(s, param, rowid_);
  return Seek(s);
}

// Moves the cursor as mode asks and leaves the record in record_ on DL_OK. The key matters for
// DL_EQUAL alone and must hold at least keyLength bytes. Unknown modes and indexes are refused
// before the cursor moves.
int32_t Cursor::Position(int32_t mode, uint32_t index, std::span<const uint8_t> key,
                         uint32_t keyLength) {
  Database::TableState& t = *db_.Table(table_);
  if (db_.broken_) return DL_WRITE_FAILED;
  if (mode != DL_CURRENT && mode != DL_EQUAL && mode != DL_FIRST && mode != DL_NEXT) {
    return DL_BAD_OPERATION;
  }
  const Index* def = index == 0 ? nullptr : t.def->FindIndex(index);
  if (index != 0 && !def) return DL_BAD_INDEX;
  switch (mode) {
    case DL_CURRENT: {
      if (state_ != State::OnRecord) return DL_NO_CURRENT;
      // The table's shared byId statement is used so that the live one keeps its row and DL_NEXT
      // can still step on. The copy is refreshed because another cursor may have rewritten the
      // record.
      sqlite3_stmt* s = t.byId;
      sqlite3_reset(s);
      sqlite3_bind_int64(s, 1, rowid_);
      const int rc = sqlite3_step(s);
      const int32_t result = rc == SQLITE_ROW ? DL_OK : DL_NO_CURRENT;
      if (rc == SQLITE_ROW && sqlite3_column_bytes(s, 0) == static_cast<int>(t.def->length)) {
        std::memcpy(record_.data(), sqlite3_column_blob(s, 0), record_.size());
      } else if (rc == SQLITE_ROW) {
        sqlite3_reset(s);
        return db_.Failed(DL_DAMAGED, "table " + std::to_string(table_) + ": a damaged record");
      } else {
        state_ = State::Gone;
      }
      sqlite3_reset(s);
      return result;
    }
    case DL_FIRST:
      Release();
      index_ = index;
      return Seek(Statement(kFirst, index, 0));
    case DL_EQUAL: {
      if (!def) return DL_BAD_INDEX;
      const int segments = SegmentsFor(*def, keyLength);
      if (segments < 0) return DL_BAD_KEY;
      Release();
      index_ = index;
      // With no key segments, the first record in index order matches, and an empty table answers
      // as a missing key.
      if (segments == 0) {
        const int32_t rc = Seek(Statement(kFirst, index, 0));
        return rc == DL_END_OF_TABLE ? DL_KEY_NOT_FOUND : rc;
      }
      // The first row at or above the key decides. With keys 10 and 30, asking for 20 lands on 30,
      // which compares unequal and gives DL_KEY_NOT_FOUND; a DL_NEXT then returns 30.
      sqlite3_stmt* s = Statement(kFrom, index, static_cast<size_t>(segments));
      if (!s) return db_.Failed(DL_DAMAGED, sqlite3_errmsg(db_.db_));
      BindKeyBuffer(s, *def, static_cast<size_t>(segments), key.data());
      // The step is made here and not through Seek, which would take the row as current before its
      // key has been compared.
      live_ = s;
      liveGeneration_ = t.generation;
      const int rc = sqlite3_step(s);
      if (rc != SQLITE_ROW) {
        Release();
        state_ = State::AtEnd;
        return rc == SQLITE_DONE ? DL_KEY_NOT_FOUND : db_.Failed(DL_DAMAGED, sqlite3_errmsg(db_.db_));
      }
      const uint8_t* found = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
      bool equal = found && sqlite3_column_bytes(s, 1) == static_cast<int>(t.def->length);
      uint32_t at = 0;
      for (int i = 0; equal && i < segments; ++i) {
        const Segment& seg = def->segments[static_cast<size_t>(i)];
        equal = SegmentEqual(seg, found + seg.offset, key.data() + at);
        at += seg.width;
      }
      if (equal) return Take(s);
      // Not there: the next read gives the first record whose key is not below this one.
      prefix_.assign(key.begin(), key.begin() + keyLength);
      prefixSegments_ = static_cast<size_t>(segments);
      state_ = State::Pending;
      return DL_KEY_NOT_FOUND;
    }
    default:  // DL_NEXT
      // Changing the index keeps the record and changes the order: found through index 1, DL_NEXT
      // on index 2 gives the record behind it by index 2. That needs a record to start from, even
      // a deleted one, so the other states are refused.
      if (index != index_) {
        if (state_ != State::OnRecord && state_ != State::Gone) return DL_NO_CURRENT;
        Release();
        index_ = index;
      }
      return Next();
  }
}

int32_t Cursor::Read(int32_t mode, uint32_t index, std::span<const uint8_t> key,
                     uint32_t keyLength, std::span<uint8_t> record) {
  const Database::TableState& t = *db_.Table(table_);
  // Checked before Position, so a short buffer leaves the cursor where it was. In a longer one the
  // bytes beyond the record stay untouched.
  if (record.size() < t.def->length) return DL_BAD_RECORD_LENGTH;
  const int32_t rc = Position(mode, index, key, keyLength);
  if (rc == DL_OK) std::memcpy(record.data(), record_.data(), record_.size());
  return rc;
}

int32_t Cursor::Delete(int32_t mode, uint32_t index, std::span<const uint8_t> key,
                       uint32_t keyLength) {
  int32_t rc = Position(mode, index, key, keyLength);
  if (rc != DL_OK) return rc;
  rc = db_.DeleteRecord(*db_.Table(table_), rowid_);
  // record_ and rowid_ are kept, so DL_NEXT carries on from the deleted record's place.
  if (rc == DL_OK) state_ = State::Gone;
  return rc;
}

int32_t Cursor::Rewrite(std::span<const uint8_t> record) {
  Database::TableState& t = *db_.Table(table_);
  if (record.size() != t.def->length) return DL_BAD_RECORD_LENGTH;
  if (state_ != State::OnRecord) return DL_NO_CURRENT;
  const int32_t rc = db_.UpdateRecord(t, rowid_, record);
  // The copy changes after the write has succeeded, because Next seeks by these bytes.
  if (rc == DL_OK) std::memcpy(record_.data(), record.data(), record.size());
  if (rc == DL_NO_CURRENT) state_ = State::Gone;
  return rc;
}

// The record is writable because an assigned identifier is put into it. On success it becomes the
// current record, and a following Next goes on behind it in the order of index; a failed insert
// leaves the cursor's place as it was.
int32_t Cursor::Store(bool assignIdentifier, uint32_t index, std::span<uint8_t> record) {
  Database::TableState& t = *db_.Table(table_);
  if (record.size() != t.def->length) return DL_BAD_RECORD_LENGTH;
  if (index != 0 && !t.def->FindIndex(index)) return DL_BAD_INDEX;
  int64_t rowid = 0;
  const int32_t rc = db_.InsertRecord(t, record, assignIdentifier, rowid);
  if (rc != DL_OK) return rc;
  Release();
  rowid_ = rowid;
  index_ = index;
  record_.assign(record.begin(), record.end());
  state_ = State::OnRecord;
  return DL_OK;
}

// ---- Database ----

Database::~Database() {
  // The order matters: the open batch is committed first, statements are finalized because
  // sqlite3_close refuses a connection that still has some, and the folder is closed last because
  // SQLite reaches the journal through it.
  Commit();
  for (TableState& t : tables_) {
    sqlite3_finalize(t.insert);
    sqlite3_finalize(t.update);
    sqlite3_finalize(t.remove);
    sqlite3_finalize(t.byId);
  }
  if (db_) sqlite3_close(db_);
  if (folderFd_ >= 0) close(folderFd_);
}

std::unique_ptr<Database> Database::Open(int folderFd, const std::string& dataName, Schema schema,
                                         bool create, int32_t& result, std::string& message) {
  std::unique_ptr<Database> d(new Database());
  // The database owns folderFd from here on, so a failed open closes it too. The schema is stored
  // before Setup, since the table states point into it.
  d->folderFd_ = folderFd;
  d->schema_ = std::move(schema);
  // SQLITE_OPEN_NOMUTEX leaves out the connection's own locking, so callers must not use one
  // Database from two threads at once.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(ConfinedFileName(folderFd, dataName).c_str(), &d->db_, flags,
                                 ConfinedVfsName());
  if (rc != SQLITE_OK) {
    result = rc == SQLITE_BUSY ? DL_IN_USE : DL_NO_DATABASE;
    message = result == DL_IN_USE ? dataName + ": in use by another program"
                                  : dataName + ": cannot be opened";
    return nullptr;
  }
  if (!d->Setup(create, result)) {
    message = dataName + ": " + d->message_;
    return nullptr;
  }
  result = DL_OK;
  return d;
}

bool Database::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_stmt* Database::Compile(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &s, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  return s;
}

int32_t Database::Failed(int32_t code, const std::string& what) {
  message_ = what;
  return code;
}

bool Database::Setup(bool create, int32_t& result) {
  auto fail = [&](int32_t code, const std::string& what) {
    result = code;
    message_ = what;
    return false;
  };
  // auto_vacuum has to be chosen while the file has no tables yet; PackAndReindex relies on it to
  // give pages back.
  if (create && !Exec("PRAGMA auto_vacuum=INCREMENTAL")) return fail(DL_DAMAGED, sqlite3_errmsg(db_));
  // One program at a time has the file (the file system's lock), so the lock is kept.
  if (!Exec("PRAGMA locking_mode=EXCLUSIVE") || !Exec("PRAGMA journal_mode=DELETE") ||
      !Exec("PRAGMA synchronous=NORMAL") || !Exec("PRAGMA temp_store=MEMORY") ||
      !Exec("PRAGMA cache_size=-16384")) {
    const int code = sqlite3_errcode(db_);
    if (code == SQLITE_BUSY) return fail(DL_IN_USE, "in use by another program");
    return fail(DL_DAMAGED, "not a database (" + std::string(sqlite3_errmsg(db_)) + ")");
  }
  if (create) {
    // The tables are made in one transaction, so a failure leaves no half-made set. A file that
    // already has a dl_meta table fails here and is not overwritten.
    if (!Exec("BEGIN") ||
        !Exec("CREATE TABLE dl_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
              "INSERT INTO dl_meta VALUES('format', '1');"
              "CREATE TABLE dl_tables(number INTEGER PRIMARY KEY, length INTEGER NOT NULL, "
              "signature TEXT NOT NULL, next_id INTEGER NOT NULL);") ||
        !Exec("COMMIT")) {
      return fail(DL_WRITE_FAILED, sqlite3_errmsg(db_));
    }
  }
  sqlite3_stmt* s = Compile("SELECT value FROM dl_meta WHERE key = 'format'");
  bool formatOk = s && sqlite3_step(s) == SQLITE_ROW &&
                  std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "1") == 0;
  sqlite3_finalize(s);
  if (!formatOk) {
    if (sqlite3_errcode(db_) == SQLITE_BUSY) return fail(DL_IN_USE, "in use by another program");
    return fail(DL_DAMAGED, "not a database of this library");
  }
  std::map<uint32_t, std::pair<std::string, uint32_t>> stored;
  s = Compile("SELECT number, signature, next_id FROM dl_tables");
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    const char* sig = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    stored[static_cast<uint32_t>(sqlite3_column_int64(s, 0))] = {
        sig ? sig : "", static_cast<uint32_t>(sqlite3_column_int64(s, 2))};
  }
  sqlite3_finalize(s);
  if (!s) return fail(DL_DAMAGED, "not a database of this library");

  // Sized before references are taken: the TableState pointers handed out by Table point into this
  // vector, so it must not grow later.
  tables_.resize(schema_.tables.size());
  bool adding = false;
  for (size_t i = 0; i < schema_.tables.size(); ++i) {
    const datalane::Table& def = schema_.tables[i];
    TableState& t = tables_[i];
    t.def = &def;
    t.sqlName = "t" + std::to_string(def.number);
    for (const Index& index : def.indexes) t.keyColumns += ", " + Columns(index);
    tableIndex_[def.number] = i;
    auto it = stored.find(def.number);
    if (it != stored.end()) {
      // A changed layout is refused, since the stored records and key columns were made for the
      // old one.
      if (it->second.first != def.Signature()) {
        return fail(DL_DAMAGED, "table " + std::to_string(def.number) +
                                    " does not match its configuration (record length or indexes)");
      }
      // next_id holds the highest identifier so far, not the next one: InsertRecord assigns idMark
      // + 1.
      t.idMark = it->second.second;
      continue;
    }
    // A table new in the configuration file is made empty.
    if (!adding && !Exec("BEGIN")) return fail(DL_WRITE_FAILED, sqlite3_errmsg(db_));
    // The first new table opens a transaction that covers the later ones too. A mismatch found
    // after that returns before COMMIT, and closing the connection drops the new tables.
    adding = true;
    std::string sql = "CREATE TABLE " + t.sqlName + "(id INTEGER PRIMARY KEY, rec BLOB NOT NULL";
    for (const Index& index : def.indexes) {
      for (size_t j = 0; j < index.segments.size(); ++j) {
        sql += ", " + Column(index.number, j) +
               (IsInteger(index.segments[j].type) ? " INTEGER" : " BLOB");
      }
    }
    sql += ");";
    // Table 7 with one text segment in index 2 becomes t7 with a column k2_0 BLOB and an index
    // t7_i2 on it. SQLite ends an index entry with the row id, so the index also serves ORDER BY
    // k2_0, id.
    for (const Index& index : def.indexes) {
      sql += "CREATE INDEX " + t.sqlName + "_i" + std::to_string(index.number) + " ON " +
             t.sqlName + "(" + Columns(index) + ");";
    }
    sql += "INSERT INTO dl_tables VALUES(" + std::to_string(def.number) + ", " +
           std::to_string(def.length) + ", '" + def.Signature() + "', 0);";
    if (!Exec(sql.c_str())) {
      Exec("ROLLBACK");
      return fail(DL_WRITE_FAILED, sqlite3_errmsg(db_));
    }
  }
  if (adding && !Exec("COMMIT")) {
    Exec("ROLLBACK");
    return fail(DL_WRITE_FAILED, sqlite3_errmsg(db_));
  }
  return true;
}

Database::TableState* Database::Table(uint32_t number) {
  auto it = tableIndex_.find(number);
  if (it == tableIndex_.end()) return nullptr;
  TableState& t = tables_[it->second];
  // The statements are compiled when a table is first used. Null stands for an unknown number as
  // well as a failed compile; Ready tells the two apart.
  if (!t.insert && !Prepare(t)) return nullptr;
  return &t;
}

bool Database::Prepare(TableState& t) {
  std::string cols, marks, sets;
  for (const Index& index : t.def->indexes) {
    for (size_t j = 0; j < index.segments.size(); ++j) {
      const std::string c = Column(index.number, j);
      cols += ", " + c;
      marks += ", ?";
      sets += ", " + c + " = ?";
    }
  }
  // Parameter 1 is rec and the key columns follow in the order BindRecord uses. In the UPDATE the
  // id comes last, at the number BindRecord returns.
  t.insert = Compile("INSERT INTO " + t.sqlName + "(rec" + cols + ") VALUES(?" + marks + ")");
  t.update = Compile("UPDATE " + t.sqlName + " SET rec = ?" + sets + " WHERE id = ?");
  t.remove = Compile("DELETE FROM " + t.sqlName + " WHERE id = ?");
  t.byId = Compile("SELECT rec FROM " + t.sqlName + " WHERE id = ?");
  if (t.insert && t.update && t.remove && t.byId) return true;
  message_ = sqlite3_errmsg(db_);
  return false;
}

void Database::Unregister(Cursor* c) {
  cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), c), cursors_.end());
}

void Database::ReleaseCursors() {
  for (Cursor* c : cursors_) c->Release();
}

// Joins the open batch or starts one, so that many writes share one commit and its disk sync.
int32_t Database::Begin() {
  if (broken_) return DL_WRITE_FAILED;
  if (inTransaction_) return DL_OK;
  if (!Exec("BEGIN")) return Failed(DL_WRITE_FAILED, sqlite3_errmsg(db_));
  inTransaction_ = true;
  pendingWrites_ = 0;
  batchStart_ = std::chrono::steady_clock::now();
  return DL_OK;
}

// Successful writes end here. The new generation makes live cursor statements stale, and a full
// batch is committed, so a write can return the failure of that commit.
int32_t Database::Wrote(TableState& t) {
  ++t.generation;
  ++pendingWrites_;
  if (pendingWrites_ >= kBatchWrites) return Commit();
  // The clock is read at writes 256, 512 and so on, which spares the others its cost. Without
  // further writes a batch stays open until Commit is called.
  if ((pendingWrites_ & 255) == 0 &&
      std::chrono::steady_clock::now() - batchStart_ > std::chrono::milliseconds(kBatchMilliseconds)) {
    return Commit();
  }
  return DL_OK;
}

int32_t Database::Commit() {
  if (!inTransaction_) return broken_ ? DL_WRITE_FAILED : DL_OK;
  ReleaseCursors();
  bool ok = true;
  // The marks are saved inside the batch's transaction, so records and the identifiers they used
  // reach the disk together.
  sqlite3_stmt* s = Compile("UPDATE dl_tables SET next_id = ? WHERE number = ?");
  for (TableState& t : tables_) {
    if (!t.markDirty) continue;
    ok = ok && s;
    if (!ok) break;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, t.idMark);
    sqlite3_bind_int64(s, 2, t.def->number);
    ok = sqlite3_step(s) == SQLITE_DONE;
    t.markDirty = false;
  }
  sqlite3_finalize(s);
  ok = ok && Exec("COMMIT");
  inTransaction_ = false;
  if (!ok) {
    // The message is taken before ROLLBACK, which would replace it. Callers already had DL_OK for
    // writes that are now lost, so broken_ makes later writes and cursor moves fail.
    message_ = sqlite3_errmsg(db_);
    Exec("ROLLBACK");
    broken_ = true;
    return DL_WRITE_FAILED;
  }
  return DL_OK;
}

// A write statement that failed: when SQLite rolled the whole batch back, nothing more is done.
static int32_t WriteFault(sqlite3* db, bool& inTransaction, bool& broken, std::string& message) {
  message = sqlite3_errmsg(db);
  // Autocommit back on inside a batch means SQLite has ended the transaction itself, as it may on
  // a full disk, and the earlier writes of the batch are gone. Otherwise just this statement
  // failed and the batch stays open.
  if (inTransaction && sqlite3_get_autocommit(db)) {
    inTransaction = false;
    broken = true;
  }
  return DL_WRITE_FAILED;
}

int32_t Database::InsertRecord(TableState& t, std::span<uint8_t> record, bool assignIdentifier,
                               int64_t& rowid) {
  if (assignIdentifier && record.size() < 8) return DL_BAD_RECORD_LENGTH;
  if (assignIdentifier && t.idMark == UINT32_MAX) return DL_IDS_EXHAUSTED;
  int32_t rc = Begin();
  if (rc != DL_OK) return rc;
  uint8_t old[4] = {};
  if (assignIdentifier) {
    // The identifier takes bytes 4 to 7, lowest byte first: a mark of 299 writes 300 as 2C 01 00
    // 00. The old bytes are kept so that a failed insert hands the record back unchanged.
    std::memcpy(old, record.data() + 4, 4);
    const uint32_t id = t.idMark + 1;
    const uint8_t bytes[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    std::memcpy(record.data() + 4, bytes, 4);
  }
  sqlite3_stmt* s = t.insert;
  BindRecord(s, *t.def, record.data(), record.size());
  const int step = sqlite3_step(s);
  sqlite3_reset(s);
  if (step != SQLITE_DONE) {
    if (assignIdentifier) std::memcpy(record.data() + 4, old, 4);
    return WriteFault(db_, inTransaction_, broken_, message_);
  }
  rowid = sqlite3_last_insert_rowid(db_);
  // A record that brings its own identifier raises the mark too: with a mark of 10, storing one
  // with 40 makes the next assigned identifier 41.
  if (record.size() >= 8) {
    t.idMark = std::max(t.idMark, U32At(record.data() + 4));
    t.markDirty = true;
  }
  return Wrote(t);
}

int32_t Database::UpdateRecord(TableState& t, int64_t rowid, std::span<const uint8_t> record) {
  int32_t rc = Begin();
  if (rc != DL_OK) return rc;
  sqlite3_stmt* s = t.update;
  sqlite3_bind_int64(s, BindRecord(s, *t.def, record.data(), record.size()), rowid);
  const int step = sqlite3_step(s);
  sqlite3_reset(s);
  if (step != SQLITE_DONE) return WriteFault(db_, inTransaction_, broken_, message_);
  // No row has this rowid any more, for instance because another cursor deleted it; this does not
  // count as a write.
  if (sqlite3_changes(db_) == 0) return DL_NO_CURRENT;
  if (record.size() >= 8) {
    t.idMark = std::max(t.idMark, U32At(record.data() + 4));
    t.markDirty = true;
  }
  return Wrote(t);
}

// idMark is left alone, so the identifier of a deleted record is not handed out again unless Purge
// resets the mark.
int32_t Database::DeleteRecord(TableState& t, int64_t rowid) {
  int32_t rc = Begin();
  if (rc != DL_OK) return rc;
  sqlite3_stmt* s = t.remove;
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, rowid);
  const int step = sqlite3_step(s);
  sqlite3_reset(s);
  if (step != SQLITE_DONE) return WriteFault(db_, inTransaction_, broken_, message_);
  return Wrote(t);
}

// Cursors use the result of Table without a test, so a table has to pass here before a Cursor
// works on it.
int32_t Database::Ready(uint32_t number) {
  if (!schema_.Find(number)) return DL_NO_TABLE;
  return Table(number) ? DL_OK : Failed(DL_DAMAGED, "table " + std::to_string(number) + ": " + message_);
}

int32_t Database::Purge(uint32_t number) {
  TableState* t = Table(number);
  if (!t) return DL_NO_TABLE;
  int32_t rc = Begin();
  if (rc != DL_OK) return rc;
  ReleaseCursors();
  if (!Exec(("DELETE FROM " + t->sqlName).c_str())) {
    return WriteFault(db_, inTransaction_, broken_, message_);
  }
  // Emptying the table starts the numbering over: the next assigned identifier is 1.
  t->idMark = 0;
  t->markDirty = true;
  return Wrote(*t);
}

int32_t Database::PackAndReindex(uint32_t number) {
  TableState* t = Table(number);
  if (!t) return DL_NO_TABLE;
  // The rebuild joins the batch of writes in progress: a commit of its own would cost a disk
  // sync (three, with the statements' own transactions) for every table a program empties.
  int32_t rc = Begin();
  if (rc != DL_OK) return rc;
  ReleaseCursors();
  // REINDEX with a table name rebuilds that table's indexes, while the vacuum gives back free
  // pages of the whole file.
  if (!Exec(("REINDEX " + t->sqlName).c_str()) || !Exec("PRAGMA incremental_vacuum")) {
    return WriteFault(db_, inTransaction_, broken_, message_);
  }
  return Wrote(*t);
}

// Returns -1 for an unknown table or a failed query, which keeps them apart from an empty table's
// 0. Writes of the open batch are counted, being on the same connection.
int64_t Database::Count(uint32_t number) {
  TableState* t = Table(number);
  if (!t) return -1;
  sqlite3_stmt* s = Compile("SELECT count(*) FROM " + t->sqlName);
  int64_t n = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  return n;
}

// Hands the records over in row id order without copying: the span points into SQLite's row and is
// valid during the call alone. When the callback returns false the scan stops, rc is still
// SQLITE_ROW, and the result is DL_OK.
int32_t Database::Scan(uint32_t number, const std::function<bool(std::span<const uint8_t>)>& each) {
  TableState* t = Table(number);
  if (!t) return DL_NO_TABLE;
  sqlite3_stmt* s = Compile("SELECT rec FROM " + t->sqlName + " ORDER BY id");
  if (!s) return Failed(DL_DAMAGED, sqlite3_errmsg(db_));
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
    const size_t n = static_cast<size_t>(sqlite3_column_bytes(s, 0));
    if (n != t->def->length || !p) {
      sqlite3_finalize(s);
      return Failed(DL_DAMAGED, "table " + std::to_string(number) + ": a record of " +
                                    std::to_string(n) + " bytes");
    }
    if (!each(std::span<const uint8_t>(p, n))) break;
  }
  sqlite3_finalize(s);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? DL_OK : Failed(DL_DAMAGED, sqlite3_errmsg(db_));
}

// Works in two stages: SQLite's own integrity check, and if that reports nothing, a comparison of
// key columns and identifier marks with the record bytes. At most 100 texts are returned.
std::vector<std::string> Database::Check() {
  std::vector<std::string> faults;
  constexpr size_t kMaxFaults = 100;
  auto fault = [&](std::string text) {
    if (faults.size() < kMaxFaults) faults.push_back(std::move(text));
  };
  Commit();
  ReleaseCursors();
  sqlite3_stmt* s = Compile("PRAGMA integrity_check");
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    const char* line = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    if (line && std::strcmp(line, "ok") != 0) fault(std::string("sqlite: ") + line);
  }
  sqlite3_finalize(s);
  if (!s) fault(std::string("sqlite: ") + sqlite3_errmsg(db_));
  if (!faults.empty()) return faults;
  for (TableState& state : tables_) {
    TableState* t = Table(state.def->number);
    if (!t) {
      fault("table " + std::to_string(state.def->number) + ": " + message_);
      continue;
    }
    const std::string where = "table " + std::to_string(t->def->number);
    // id and rec are columns 0 and 1. keyColumns begins with a comma and adds the key segments
    // from column 2 on, in the order the loops below walk them.
    s = Compile("SELECT id, rec" + t->keyColumns + " FROM " + t->sqlName + " ORDER BY id");
    uint32_t largest = 0;
    while (s && sqlite3_step(s) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(s, 0);
      const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
      const int n = sqlite3_column_bytes(s, 1);
      if (n != static_cast<int>(t->def->length) || !p) {
        fault(where + ", record " + std::to_string(id) + ": " + std::to_string(n) + " bytes, not " +
              std::to_string(t->def->length));
        // A record of the wrong length cannot be taken apart at its segment offsets, so its keys
        // are not compared.
        continue;
      }
      if (n >= 8) largest = std::max(largest, U32At(p + 4));
      int column = 2;
      for (const Index& index : t->def->indexes) {
        for (const Segment& seg : index.segments) {
          const uint8_t* at = p + seg.offset;
          bool same;
          if (IsInteger(seg.type)) {
            same = sqlite3_column_type(s, column) == SQLITE_INTEGER &&
                   sqlite3_column_int64(s, column) == IntegerAt(seg.type, at);
          } else {
            const size_t want = seg.type == ValueType::Text ? TextLength(at, seg.width) : seg.width;
            const void* got = sqlite3_column_blob(s, column);
            // An empty text passes as an empty blob or as NULL, since both have 0 bytes. Otherwise
            // the column must be a blob of exactly the expected bytes.
            same = sqlite3_column_type(s, column) == SQLITE_BLOB || want == 0;
            same = same && static_cast<size_t>(sqlite3_column_bytes(s, column)) == want &&
                   (want == 0 || (got && std::memcmp(got, at, want) == 0));
          }
          if (!same) {
            fault(where + ", record " + std::to_string(id) + ": key of index " +
                  std::to_string(index.number) + " does not match the record");
          }
          ++column;
        }
      }
    }
    sqlite3_finalize(s);
    // With a mark of 40 and a record holding 57, later inserts would count up from 41 and give out
    // 57 a second time.
    if (largest > t->idMark) {
      fault(where + ": identifier " + std::to_string(largest) +
            " above the next one to assign (" + std::to_string(t->idMark) + ")");
    }
  }
  return faults;
}

}  // namespace platform::datalane
