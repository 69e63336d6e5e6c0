// The nine calls against a database on a station: operations, position modes, identifiers,
// key order, shorter keys, purge, reopening, and the faults each call must report.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/unit/datalane/datalane_fixture.h"

namespace datalane_test {
namespace {

TEST_F(DatalaneTest, EngineStartsWithVersionThreeOrLater) {
  DBLibraryVersion v;
  // The caller states the size of its structure before the call.
  v.size = 16;
  ASSERT_EQ(lib_->DBGetLibraryVersionEx(&v), DL_OK);
  EXPECT_GE(v.major, 3);
  EXPECT_GE(v.minor, 0);
  EXPECT_GE(v.build, 0);
}

// Insert chooses the identifier and writes it into the record, while add stores the one already
// there. After 1, 2 and an added 40 the next insert gives 41, so the numbering follows the largest
// identifier and not the count.
TEST_F(DatalaneTest, InsertAssignsOneMoreThanTheLargestIdentifier) {
  EXPECT_EQ(Category(1, 0, 1, "A"), 1u);
  EXPECT_EQ(Category(1, 0, 2, "B"), 2u);
  // An added record keeps its identifier, and later inserts go above it.
  Record added(140);
  added.U32(4, 40).U32(8, 1).Text(24, "C");
  ASSERT_EQ(Op(413, DL_ADD, DL_NEXT, 5, std::vector<uint8_t>(48, 0), added), DL_OK);
  EXPECT_EQ(added.U32(4), 40u);
  EXPECT_EQ(Category(1, 0, 3, "D"), 41u);
  // A failed insert leaves the buffer as it was.
  Record wrong(139);
  // One byte short of the table's 140, with a mark at the identifier's offset to show whether the
  // failed call wrote there.
  wrong.U32(4, 7);
  EXPECT_EQ(Op(413, DL_INSERT, DL_CURRENT, 1, {}, wrong), DL_BAD_RECORD_LENGTH);
  EXPECT_EQ(wrong.U32(4), 7u);
}

TEST_F(DatalaneTest, FirstAndNextWalkEachIndexInKeyOrder) {
  // Integer segments compare as numbers (256 after 27), texts byte by byte up to their end.
  const uint32_t a = Category(0, 256, 5, "beta");
  // Compared as bytes, 256 (00 01 00 00) would come before 27 (1B 00 00 00). With numbers, index 3
  // puts b and d at (0, 27) first, then a at (0, 256), then c at level 1; index 4 also compares
  // the number, so d with 3 passes b with 9.
  const uint32_t b = Category(0, 27, 9, "alpha");
  const uint32_t c = Category(1, 0, 2, "Zeta");
  const uint32_t d = Category(0, 27, 3, "alphabet");
  EXPECT_EQ(Walk(413, 0), (std::vector<uint32_t>{a, b, c, d}));   // stored order
  EXPECT_EQ(Walk(413, 1), (std::vector<uint32_t>{a, b, c, d}));   // identifier
  EXPECT_EQ(Walk(413, 3), (std::vector<uint32_t>{b, d, a, c}));   // equal keys in stored order
  EXPECT_EQ(Walk(413, 4), (std::vector<uint32_t>{d, b, a, c}));
  EXPECT_EQ(Walk(413, 5), (std::vector<uint32_t>{c, b, d, a}));   // "Zeta" < "alpha" < "alphabet"
  // Signed segments: -1 before 2.
  Record r(16);
  r.U32(8, 2);
  ASSERT_EQ(Op(437, DL_INSERT, DL_CURRENT, 1, {}, r), DL_OK);
  // As an unsigned number this would sort after 2. Read as signed it is -1, so the record stored
  // second, with identifier 2, is walked first.
  r.U32(8, 0xFFFFFFFF);
  ASSERT_EQ(Op(437, DL_INSERT, DL_CURRENT, 1, {}, r), DL_OK);
  EXPECT_EQ(Walk(437, 1, 16), (std::vector<uint32_t>{2, 1}));
}

// On index 4 the records stand as second (0, 27, 1), first (0, 27, 4), level1 (1, 0, 7) and the
// level-2 one. A key may leave out trailing segments, and then the first record that matches the
// given ones is read.
TEST_F(DatalaneTest, EqualReadsWholeAndShorterKeys) {
  const uint32_t first = Category(0, 27, 4, "x");
  const uint32_t second = Category(0, 27, 1, "y");
  const uint32_t level1 = Category(1, 0, 7, "z");
  Category(2, 0, 1, "w");
  struct Case {
    const char* what;
    int32_t index;
    std::vector<uint8_t> key;
    int32_t result;
    uint32_t id;  // the record read, or the one the next read gives after a miss
  };
  const std::vector<Case> cases = {
      {"whole key", 4, Key({0, 27, 1}), DL_OK, second},
      {"whole key absent", 4, Key({0, 27, 2}), DL_KEY_NOT_FOUND, first},
      {"two of three segments: the first in key order", 4, Key({0, 27}), DL_OK, second},
      {"shorter key on an index of two segments", 3, Key({0}), DL_OK, first},
      {"from (1, 0, 0): the first level-1 record follows", 4, Key({1, 0, 0}), DL_KEY_NOT_FOUND,
       level1},
      {"no segment given: the first record in key order", 4, {}, DL_OK, second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record r(140);
    EXPECT_EQ(Op(413, DL_READ, DL_EQUAL, c.index, c.key, r), c.result);
    if (c.result != DL_OK) {
      // A miss still leaves a position where the key would stand. (0, 27, 2) falls between the
      // numbers 1 and 4, so the next read gives the record with 4.
      EXPECT_EQ(Op(413, DL_READ, DL_NEXT, c.index, {}, r), DL_OK);
    }
    EXPECT_EQ(r.U32(4), c.id);
  }
  Record r(140);
  // This key lies beyond every record, so the miss leaves the position at the end and the next
  // read has nothing to give.
  EXPECT_EQ(Op(413, DL_READ, DL_EQUAL, 4, Key({9, 9, 9}), r), DL_KEY_NOT_FOUND);
  EXPECT_EQ(Op(413, DL_READ, DL_NEXT, 4, {}, r), DL_END_OF_TABLE);
}

TEST_F(DatalaneTest, RewriteAndDeleteTheCurrentRecord) {
  for (uint32_t n = 1; n <= 4; ++n) Category(1, 0, n, "c" + std::to_string(n));
  // The flag pass: read on, rewrite each record read; the walk is not disturbed.
  Record r(140);
  int seen = 0;
  for (int32_t rc = Op(413, DL_READ, DL_FIRST, 0, {0, 0, 0, 0}, r); rc == DL_OK;
       rc = Op(413, DL_READ, DL_NEXT, 0, {0, 0, 0, 0}, r)) {
    // Offset 20 belongs to no index, so the rewrite does not move the record in any key order. A
    // count of four shows that no record was skipped or met twice.
    r.U32(20, 1);
    ASSERT_EQ(Op(413, DL_REWRITE, DL_CURRENT, 0, {0, 0, 0, 0}, r), DL_OK);
    ++seen;
  }
  EXPECT_EQ(seen, 4);
  ASSERT_EQ(Op(413, DL_READ, DL_EQUAL, 1, Key({3}), r), DL_OK);
  EXPECT_EQ(r.U32(20), 1u);
  // Delete what was read, then read on from where it was.
  ASSERT_EQ(Op(413, DL_DELETE, DL_CURRENT, 1, {}, r), DL_OK);
  // The deleted record can be neither read nor rewritten as the current one, but its place is
  // remembered: the next read after identifier 3 gives 4.
  EXPECT_EQ(Op(413, DL_READ, DL_CURRENT, 1, {}, r), DL_NO_CURRENT);
  EXPECT_EQ(Op(413, DL_REWRITE, DL_CURRENT, 1, {}, r), DL_NO_CURRENT);
  ASSERT_EQ(Op(413, DL_READ, DL_NEXT, 1, {}, r), DL_OK);
  EXPECT_EQ(r.U32(4), 4u);
  // Emptying by deleting the first record until the call fails.
  int deleted = 0;
  while (Op(413, DL_DELETE, DL_FIRST, 0, {0, 0, 0, 0}, r) == DL_OK) ++deleted;
  // Four records less the one deleted above. The loop stops at any failure, so the read that
  // follows confirms that the table is really empty.
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(Op(413, DL_READ, DL_FIRST, 0, {0, 0, 0, 0}, r), DL_END_OF_TABLE);
}

TEST_F(DatalaneTest, PurgeEmptiesAndRestartsIdentifiers) {
  Category(1, 0, 1, "a");
  Category(1, 0, 2, "b");
  // Purging also resets the numbering, so the insert below gets 1 again and not 3. Packing a table
  // that is already empty must succeed too.
  EXPECT_EQ(lib_->DBPurgeTableEx(conn_, 413), DL_OK);
  EXPECT_EQ(lib_->DBPackAndReindexTableEx(conn_, 413), DL_OK);
  EXPECT_TRUE(Walk(413, 4).empty());
  EXPECT_EQ(Category(1, 0, 3, "c"), 1u);
  EXPECT_EQ(lib_->DBPurgeTableEx(conn_, 999), DL_NO_TABLE);
}

TEST_F(DatalaneTest, RecordsAndIdentifiersSurviveReopening) {
  Category(1, 0, 1, "kept");
  Category(1, 0, 2, "kept too");
  lib_->DBDisconnectEx(conn_);
  lib_->DBTerminateSessionEx(session_);
  // Station and library are both built anew, so what is read afterwards can come only from the
  // files in the station folder. Connect then replaces the closed handles.
  Reload();
  Connect();
  EXPECT_EQ(Walk(413, 1), (std::vector<uint32_t>{1, 2}));
  // The numbering goes on from the stored records, so a fresh library does not give 1 a second
  // time.
  EXPECT_EQ(Category(1, 0, 3, "new"), 3u);
  EXPECT_TRUE(lib_->DatabaseOf(conn_)->Check().empty());
}

TEST_F(DatalaneTest, FaultsGiveTheirCodes) {
  Category(1, 0, 1, "a");
  Record r(140);
  Record small(100);
  const std::vector<uint8_t> four = Key({1});
  struct Case {
    const char* what;
    int32_t result, got;
  };
  // The calls run in order while this array is filled, and the loop below only compares their
  // results. No case may depend on a position left by an earlier one, so the one that needs no
  // position uses table 437, which has not been read.
  const Case cases[] = {
      {"unknown operation", DL_BAD_OPERATION, Op(413, 99, DL_CURRENT, 0, {}, r)},
      {"unknown mode", DL_BAD_OPERATION, Op(413, DL_READ, 203, 1, four, r)},
      {"rewrite with a position", DL_BAD_OPERATION, Op(413, DL_REWRITE, DL_FIRST, 1, {}, r)},
      {"no such table", DL_NO_TABLE, Op(999, DL_READ, DL_FIRST, 0, {}, r)},
      {"no such index", DL_BAD_INDEX, Op(413, DL_READ, DL_FIRST, 2, {}, r)},
      {"equal on the record order", DL_BAD_INDEX, Op(413, DL_READ, DL_EQUAL, 0, four, r)},
      {"key length inside a segment", DL_BAD_KEY, Op(413, DL_READ, DL_EQUAL, 3, {1, 0}, r)},
      {"key longer than the index's", DL_BAD_KEY, Op(413, DL_READ, DL_EQUAL, 1, Key({1, 2}), r)},
      {"buffer too short for the record", DL_BAD_RECORD_LENGTH,
       Op(413, DL_READ, DL_FIRST, 1, {}, small)},
      {"store of the wrong length", DL_BAD_RECORD_LENGTH, Op(413, DL_ADD, DL_CURRENT, 0, {}, small)},
      {"next without a position", DL_NO_CURRENT, Op(437, DL_READ, DL_NEXT, 1, {}, r)},
      {"first on an empty table", DL_END_OF_TABLE, Op(437, DL_READ, DL_FIRST, 1, {}, r)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.result) << c.what;
  // Lengths beyond the caller's buffers are refused before anything is read.
  EXPECT_EQ(lib_->DBOperationEx(conn_, 413, DL_READ, DL_EQUAL, 1, 8, 140, four, r.bytes), DL_BAD_KEY);
  // The buffer holds 140 bytes and the call claims 141, which must be refused although the record
  // itself would fit.
  EXPECT_EQ(lib_->DBOperationEx(conn_, 413, DL_READ, DL_FIRST, 1, 0, 141, {}, r.bytes),
            DL_BAD_RECORD_LENGTH);
  // 77 is not a handle that the library gave out.
  EXPECT_EQ(lib_->DBOperationEx(77, 413, DL_READ, DL_FIRST, 1, 0, 140, {}, r.bytes), DL_BAD_HANDLE);
}

TEST_F(DatalaneTest, ConnectionsThatCannotBeMade) {
  // BAD has a record length of zero. JUNK has a good configuration beside a data file that is no
  // database, and NODATA a good configuration with no data file at all.
  station_.Write("drives/C/BAD/BAD.CFG", "TABLE 1 0\n");
  station_.Write("drives/C/JUNK/JUNK.CFG", "TABLE 1 8\n");
  station_.Write("drives/C/JUNK/JUNK.DB", std::string(4096, 'x'));
  station_.Write("drives/C/NODATA/NODATA.CFG", "TABLE 1 8\n");
  struct Case {
    const char* server;
    const char* path;
    const char* config;
    int32_t result;
  };
  const Case cases[] = {
      {"", "C:\\MISSING\\", "TEST.CFG", DL_NO_DATABASE},
      {"", "C:\\DB\\", "OTHER.CFG", DL_NO_DATABASE},
      {"", "C:\\BAD\\", "BAD.CFG", DL_BAD_SCHEMA},
      {"", "C:\\JUNK\\", "JUNK.CFG", DL_DAMAGED},
      {"", "C:\\NODATA\\", "NODATA.CFG", DL_NO_DATABASE},
      {"", "C:\\DB\\", "..\\DB\\TEST.CFG", DL_NO_DATABASE},
      {"NOSERVER", "", "", DL_NOT_INSTALLED},
  };
  // The path that climbs with two dots leads to a file that exists, so its refusal shows that the
  // configuration must be a plain name inside the database folder.
  for (const Case& c : cases) {
    uint32_t conn = 0;
    EXPECT_EQ(lib_->DBConnectEx(session_, c.server, c.path, c.config, "X", 0, &conn), c.result)
        << c.path << c.config;
  }
  // A changed record length is not read against the old file.
  lib_->DBDisconnectEx(conn_);
  // The connection is closed first, so that the next one reads the new configuration against the
  // existing file. A table the file does not know yet is simply added.
  station_.Write("drives/C/DB/TEST.CFG", std::string(kSchema) + "TABLE 500 58\n");
  uint32_t conn = 0;
  EXPECT_EQ(lib_->DBConnectEx(session_, "", "C:\\DB", "TEST.CFG", "X", 0, &conn), DL_OK)
      << "a new table is added";
  lib_->DBDisconnectEx(conn);
  std::string changed = kSchema;
  // The 12 characters replaced are the whole table line, whose record length goes from 16 to 20.
  // Records stored at the old length would be cut in the wrong places, so connecting must fail.
  changed.replace(changed.find("TABLE 437 16"), 12, "TABLE 437 20");
  station_.Write("drives/C/DB/TEST.CFG", changed);
  EXPECT_EQ(lib_->DBConnectEx(session_, "", "C:\\DB", "TEST.CFG", "X", 0, &conn), DL_DAMAGED);
}

TEST_F(DatalaneTest, InstalledApplicationsOfAServer) {
  station_.Write("servers/CORV1/SYS/SYSTEM/DATALANE.INI",
                 "[HRV610]\r\nPath=SYS\\CORVESSA\\DATA\\\r\nConfig=TEST.CFG\r\n");
  station_.Write("servers/CORV1/SYS/CORVESSA/DATA/TEST.CFG", kSchema);
  std::string path, text;
  ASSERT_EQ(lib_->DBGetPathAppInstalledEx("CORV1", "HRV610", path, text), DL_OK);
  // The path comes back in one form however the entry was written: with a leading backslash and
  // without the trailing one.
  EXPECT_EQ(path, "\\SYS\\CORVESSA\\DATA");
  EXPECT_EQ(text, "TEST.CFG");
  EXPECT_EQ(lib_->DBGetPathAppInstalledEx("CORV1", "QMK602", path, text), DL_NOT_INSTALLED);
  // The server must be a bare name; one with a volume after it finds no application.
  EXPECT_EQ(lib_->DBGetPathAppInstalledEx("CORV1\\SYS", "HRV610", path, text), DL_NOT_INSTALLED);
  ASSERT_EQ(lib_->CreateDatabase("\\\\CORV1\\SYS\\CORVESSA\\DATA\\TEST.CFG"), DL_OK);
  uint32_t conn = 0;
  // With path and configuration empty, both are looked up by the application name. The next call
  // gives them outright and must reach the same database.
  EXPECT_EQ(lib_->DBConnectEx(session_, "CORV1", "", "", "HRV610", 0, &conn), DL_OK)
      << lib_->LastError();
  EXPECT_EQ(lib_->DBConnectEx(session_, "CORV1", path, "TEST.CFG", "HRV610", 0, &conn), DL_OK);
  // Creating over an existing database is refused, so its records cannot be wiped by a second
  // call.
  EXPECT_EQ(lib_->CreateDatabase("\\\\CORV1\\SYS\\CORVESSA\\DATA\\TEST.CFG"), DL_EXISTS);
}

// A batch of inserts killed part-way: the file opens, passes its check, and keeps what was
// committed before the kill.
TEST_F(DatalaneTest, KilledDuringInsertsLeavesASoundDatabase) {
  // The parent ends its session before the fork, and the child opens the database through a
  // library of its own.
  lib_->DBTerminateSessionEx(session_);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    Reload();
    uint32_t session = 0, conn = 0;
    lib_->DBInitSessionEx(&session);
    // The child leaves through _exit, so the fixture's cleanup, which would delete the station
    // folder, does not run in it. The different codes tell where it failed.
    if (lib_->DBConnectEx(session, "", "C:\\DB", "TEST.CFG", "T", 0, &conn) != DL_OK) _exit(3);
    Record r(140);
    // The loop has no end of its own, so the kill arrives while inserts are still going on.
    for (uint32_t n = 1;; ++n) {
      r.U32(8, n % 7).U32(16, n).Text(24, "category " + std::to_string(n));
      if (lib_->DBOperationEx(conn, 413, DL_INSERT, DL_CURRENT, 1, 0, 140, {}, r.bytes) != DL_OK) {
        _exit(4);
      }
      // Two and a half batches: with a batch of 100 the byte would be sent after insert 250, when
      // at least 200 are committed and a further batch is open.
      if (n == kBatchWrites * 2 + kBatchWrites / 2) {
        char one = 1;
        if (write(ready[1], &one, 1) != 1) _exit(5);
      }
    }
  }
  // With the parent's copy of the writing end closed, a child that exits early makes the read
  // return 0 and the test fail; otherwise the read would wait for ever.
  close(ready[1]);
  char one = 0;
  ASSERT_EQ(read(ready[0], &one, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  // The child must be gone before the database is opened again, and its status shows that the
  // signal ended it and not an exit of its own.
  waitpid(child, &status, 0);
  close(ready[0]);
  ASSERT_TRUE(WIFSIGNALED(status));

  Reload();
  Connect();
  Database* db = lib_->DatabaseOf(conn_);
  EXPECT_EQ(db->Check(), std::vector<std::string>{});
  const int64_t count = db->Count(413);
  EXPECT_GE(count, int64_t{kBatchWrites} * 2);
  // Identifiers were given from 1 without gaps, so if the survivors are an unbroken run from the
  // start, the next is their count plus one: 230 records left would give 231. A hole in the middle
  // would break this.
  EXPECT_EQ(Category(9, 9, 9, "after"), static_cast<uint32_t>(count + 1));
}

}  // namespace
}  // namespace datalane_test
