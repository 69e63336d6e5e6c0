// Result codes of the database library. 0 is success and 10612 an absent key; the others
// say what went wrong.
#pragma once
#include <cstdint>

namespace platform::datalane {

enum : int32_t {
  DL_OK = 0,
  DL_BAD_HANDLE = 10601,         // no such session or connection
  DL_NO_DATABASE = 10602,        // the folder, the configuration file or the data file is missing
  DL_BAD_SCHEMA = 10603,         // the configuration file does not parse
  DL_DAMAGED = 10604,            // the data file is not a database, or does not match its schema
  DL_NO_TABLE = 10605,           // the table is not in the schema
  DL_BAD_OPERATION = 10606,      // unknown operation code or position mode
  DL_BAD_INDEX = 10607,          // the table has no such index (or it has no key for mode 201)
  DL_BAD_KEY = 10608,            // key length beyond the buffer, the index's key or a segment end
  DL_END_OF_TABLE = 10609,       // first on an empty table, next after the last record
  DL_NO_CURRENT = 10610,         // no current record (or position) for this operation
  DL_BAD_RECORD_LENGTH = 10611,  // a record of the wrong length, or a buffer too short for it
  DL_KEY_NOT_FOUND = 10612,
  DL_IDS_EXHAUSTED = 10613,      // no identifier left for an insert
  DL_IN_USE = 10614,             // another program has the database open
  DL_WRITE_FAILED = 10615,       // the data file could not be written; later calls fail too
  DL_NOT_INSTALLED = 10616,      // the server or the application is not there
  DL_EXISTS = 10617,             // a database that is to be made is there already
};

// Operation codes and position modes of DBOperationEx.
enum : int32_t {
  DL_READ = 100,
  DL_INSERT = 101,
  DL_ADD = 102,
  DL_REWRITE = 103,
  DL_DELETE = 104,
  DL_CURRENT = 200,
  DL_EQUAL = 201,
  DL_FIRST = 202,
  DL_NEXT = 204,
};

}  // namespace platform::datalane
