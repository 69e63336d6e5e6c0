// datalane: makes, fills, lists, dumps and checks databases of the database library on the
// station named by KESTA_STATION (or the default station). A database is named by the
// station path of its configuration file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/datalane/datalane.h"
#include "platform/datalane/record_text.h"
#include "platform/station.h"

namespace {

using namespace platform::datalane;

const char* kUsage =
    "usage: datalane create DATABASE\n"
    "       datalane load DATABASE [FILE]            JSON lines from FILE (or standard input)\n"
    "       datalane tables DATABASE\n"
    "       datalane dump DATABASE TABLE [--text|--csv|--json]\n"
    "       datalane check DATABASE\n"
    "DATABASE is the station path of the configuration file, e.g.\n"
    "F:\\NORVALLE\\DATABASE\\PELLORN\\PL400.CFG or \\\\CORV1\\SYS\\CORVESSA\\DATA\\HRV0000.CFG\n";

// Returns 1 so that a caller can report a failure and leave with the exit status in one statement;
// usage errors return 2 instead.
int Fail(const std::string& text) {
  std::fprintf(stderr, "datalane: %s\n", text.c_str());
  return 1;
}

// Holds one library session and the database reached through it. Create works without a
// connection, but Load, Tables, Dump and Check use db_ without testing it, so they may run only
// after Connect has returned 0.
class Tool {
 public:
  explicit Tool(platform::Station& station) : lib_(station.files(), station.profile()) {}

  int Connect(const std::string& database) {
    // The split is at the last backslash: F:\NORVALLE\DATABASE\PELLORN\PL400.CFG gives the
    // directory F:\NORVALLE\DATABASE\PELLORN and the file PL400.CFG. A name without a backslash
    // has no directory to pass on and is refused before a session is opened.
    const size_t slash = database.find_last_of('\\');
    if (slash == std::string::npos) return Fail(database + ": name the configuration file by its full path");
    lib_.DBInitSessionEx(&session_);
    const int32_t rc = lib_.DBConnectEx(session_, "", database.substr(0, slash),
                                        database.substr(slash + 1), "DATALANE", 0, &conn_);
    if (rc != DL_OK) return Fail(lib_.LastError() + " (" + std::to_string(rc) + ")");
    db_ = lib_.DatabaseOf(conn_);
    return 0;
  }

  // Clearing session_ makes a second call do nothing. conn_ and db_ keep their old values, so this
  // has to be the last call on the connection.
  void Close() {
    if (session_) lib_.DBTerminateSessionEx(session_);
    session_ = 0;
  }

  int Create(const std::string& database) {
    const int32_t rc = lib_.CreateDatabase(database);
    if (rc != DL_OK) return Fail(lib_.LastError() + " (" + std::to_string(rc) + ")");
    return 0;
  }

  // Every line is read and checked before the first record is stored, so a bad line leaves
  // the database as it was.
  int Load(std::istream& in, const std::string& name) {
    std::vector<LoadedRecord> records;
    std::string line, error;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
      // Blank lines are skipped but still counted, so the number in an error message is the line's
      // true place in the input. The carriage return is in the set because a file is opened in
      // binary mode and a CR LF line keeps its CR.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      // A new record for each line keeps values of the line before from showing through in fields
      // this line leaves out.
      LoadedRecord record;
      if (!ParseRecordLine(db_->schema(), line, record, error)) {
        return Fail(name + ":" + std::to_string(lineNo) + ": " + error);
      }
      records.push_back(std::move(record));
    }
    // getline stops in the same way at the end of the input and at a read error; only bad() tells
    // them apart. The test stands before the first add, so input that broke off halfway stores
    // nothing.
    if (in.bad()) return Fail(name + ": cannot be read");
    for (LoadedRecord& r : records) {
      const int32_t length = static_cast<int32_t>(r.bytes.size());
      const int32_t rc = lib_.DBOperationEx(conn_, r.table, DL_ADD, DL_CURRENT, 0, 0, length, {},
                                            r.bytes);
      if (rc != DL_OK) return Fail(lib_.LastError() + " (" + std::to_string(rc) + ")");
    }
    // One commit covers the whole load. A refused add returns above and does not reach it.
    if (db_->Commit() != DL_OK) return Fail(db_->message());
    std::printf("%zu records loaded\n", records.size());
    return 0;
  }

  int Tables() {
    std::printf("%-6s %-7s %-8s %s\n", "TABLE", "LENGTH", "RECORDS", "NAME");
    for (const Table& t : db_->schema().tables) {
      std::printf("%-6u %-7u %-8lld %s\n", t.number, t.length,
                  static_cast<long long>(db_->Count(t.number)), t.name.c_str());
    }
    return 0;
  }

  int Dump(uint32_t number, const std::string& format) {
    const Table* t = db_->schema().Find(number);
    if (!t) return Fail("no table " + std::to_string(number));
    if (format == "--text") {
      std::printf("table %u%s%s, %u-byte records\n", t->number, t->name.empty() ? "" : " ",
                  t->name.c_str(), t->length);
    }
    if (format == "--csv") std::printf("%s\n", CsvHeader(*t).c_str());
    long n = 0;
    // Records are printed as the scan delivers them, without being collected first. The number n
    // starts at 1 in scan order and appears only in the text form.
    const int32_t rc = db_->Scan(number, [&](std::span<const uint8_t> rec) {
      ++n;
      if (format == "--json") {
        std::printf("%s\n", RecordJson(*t, rec).c_str());
      } else if (format == "--csv") {
        std::printf("%s\n", RecordCsv(*t, rec).c_str());
      } else {
        std::printf("record %ld\n%s", n, RecordText(*t, rec).c_str());
      }
      return true;
    });
    if (rc != DL_OK) return Fail(db_->message());
    return 0;
  }

  // Faults go to standard output as the result of the command, and finding one gives exit status
  // 1; "ok" is printed only when the list is empty.
  int Check() {
    const std::vector<std::string> faults = db_->Check();
    for (const std::string& f : faults) std::printf("%s\n", f.c_str());
    if (!faults.empty()) return 1;
    std::printf("ok\n");
    return 0;
  }

 private:
  Datalane lib_;
  uint32_t session_ = 0, conn_ = 0;
  // Borrowed from lib_, which must outlive it; nothing here deletes it.
  Database* db_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  const std::string directory = platform::ChooseStationDirectory(error);
  if (directory.empty()) return Fail(error);
  auto station = platform::LoadStation(directory, error);
  if (!station) return Fail(error);

  Tool tool(*station);
  const std::string& command = args[0];
  const std::string& database = args[1];
  // Runs before Connect because the database to be made need not exist yet. With extra arguments
  // the test fails, and since create is not among the known commands below, the usage text
  // follows.
  if (command == "create" && args.size() == 2) return tool.Create(database);
  // The counts include the command and the database, so "dump DATABASE 12 --csv" has 4 arguments.
  // Only dump may have 4, which is why the fourth can be read as a format without looking at the
  // command.
  const bool known = (command == "load" && args.size() <= 3) ||
                     ((command == "tables" || command == "check") && args.size() == 2) ||
                     (command == "dump" && (args.size() == 3 || args.size() == 4));
  std::string format = args.size() == 4 ? args[3] : "--text";
  if (!known || (format != "--text" && format != "--csv" && format != "--json")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (int rc = tool.Connect(database)) return rc;
  int rc = 0;
  if (command == "load") {
    if (args.size() == 3 && args[2] != "-") {
      std::ifstream in(args[2], std::ios::binary);
      if (!in) return Fail(args[2] + ": cannot be opened");
      rc = tool.Load(in, args[2]);
    } else {
      rc = tool.Load(std::cin, "standard input");
    }
  } else if (command == "tables") {
    rc = tool.Tables();
  } else if (command == "check") {
    rc = tool.Check();
  } else {
    char* end = nullptr;
    const unsigned long number = std::strtoul(args[2].c_str(), &end, 10);
    // The whole argument must be digits to its end: "12x" stops at x and is refused. An empty
    // argument needs its own test, as strtoul would give 0 with end at the terminator. Where
    // unsigned long has 64 bits, the upper limit keeps 4294967296 from becoming table 0 in the
    // cast below.
    if (args[2].empty() || *end || number > 0xFFFFFFFFul) return Fail("bad table number " + args[2]);
    rc = tool.Dump(static_cast<uint32_t>(number), format);
  }
  tool.Close();
  return rc;
}
