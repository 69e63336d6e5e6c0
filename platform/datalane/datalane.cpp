/*
 * Answers the DB calls by turning session and connection handles into an open Database and a
 * Cursor per table. DBConnectEx settles the folder and configuration file through Resolve, parses
 * the schema, finds the data file, and joins an already open Database when device and inode match.
 * DBOperationEx then checks the caller's lengths, picks the connection's cursor for the table and
 * hands the operation over. Connections to one file share the Database, and so its write batch,
 * but keep their own positions.
 */
#include "platform/datalane/datalane.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/station/confined_open.h"

namespace platform::datalane {

// One open data file, owned jointly by the connections to it. open_ refers to it only weakly, so
// the Database is destroyed when the last of those connections goes.
struct Datalane::Shared {
  std::unique_ptr<Database> db;
  dev_t device = 0;
  ino_t inode = 0;
};

// One open connection. The member order matters: shared is declared before cursors, so the
// cursors, which hold a reference to the Database, are destroyed while it still exists.
struct Datalane::Connection {
  uint32_t session = 0;
  std::shared_ptr<Shared> shared;
  std::map<uint32_t, std::unique_ptr<Cursor>> cursors;
  // The last cursor asked for, which spares a map lookup in runs of calls on one table. The
  // pointer stays good because the map owns cursors by unique_ptr and no entry is erased while the
  // connection lives.
  uint32_t lastTable = 0;
  Cursor* lastCursor = nullptr;

  Cursor& CursorOf(uint32_t table) {
    if (lastCursor && lastTable == table) return *lastCursor;
    std::unique_ptr<Cursor>& c = cursors[table];
    if (!c) c = std::make_unique<Cursor>(*shared->db, table);
    lastTable = table;
    lastCursor = c.get();
    return *c;
  }
};

namespace {

constexpr const char* kApplications = "\\SYS\\SYSTEM\\DATALANE.INI";

// True for a name that is a single path component. A separator, a colon or a dot name let through
// could make the joined path lead to another folder or drive.
bool BareName(std::string_view name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos && name != "." &&
         name != ".." && name.find('\0') == std::string_view::npos;
}

// Only the last extension is replaced: A.B.CFG gives A.B.DB. Without a dot, rfind returns npos,
// substr keeps the whole name, and PL400 gives PL400.DB.
std::string DataFileName(std::string_view config) {
  const size_t dot = config.rfind('.');
  return std::string(config.substr(0, dot)) + ".DB";
}

}  // namespace

std::string JoinWindowsPath(std::string_view first, std::string_view second) {
  while (!first.empty() && (first.back() == '\\' || first.back() == '/')) first.remove_suffix(1);
  while (!second.empty() && (second.front() == '\\' || second.front() == '/')) second.remove_prefix(1);
  std::string out(first);
  out += '\\';
  out += second;
  return out;
}

const char* ResultText(int32_t result) {
  switch (result) {
    case DL_OK: return "done";
    case DL_BAD_HANDLE: return "no such session or connection";
    case DL_NO_DATABASE: return "no database there";
    case DL_BAD_SCHEMA: return "the configuration file does not parse";
    case DL_DAMAGED: return "the data file is damaged or not a database";
    case DL_NO_TABLE: return "no such table";
    case DL_BAD_OPERATION: return "unknown operation or position mode";
    case DL_BAD_INDEX: return "no such index";
    case DL_BAD_KEY: return "bad key length";
    case DL_END_OF_TABLE: return "end of the table";
    case DL_NO_CURRENT: return "no current record";
    case DL_BAD_RECORD_LENGTH: return "wrong record length";
    case DL_KEY_NOT_FOUND: return "key not found";
    case DL_IDS_EXHAUSTED: return "no identifiers left";
    case DL_IN_USE: return "the database is in use by another program";
    case DL_WRITE_FAILED: return "the data file could not be written";
    case DL_NOT_INSTALLED: return "the application is not installed on that server";
    case DL_EXISTS: return "the database exists already";
    default: return "unknown result";
  }
}

Datalane::Datalane(Files& files, Profile& profile) : files_(files), profile_(profile) {}

Datalane::~Datalane() { connections_.clear(); }

int32_t Datalane::Fail(int32_t code, std::string message) {
  lastError_ = std::move(message);
  return code;
}

int32_t Datalane::DBGetLibraryVersionEx(DBLibraryVersion* version) {
  if (!version || version->size < sizeof(DBLibraryVersion)) return DL_BAD_RECORD_LENGTH;
  version->major = 3;
  version->minor = 0;
  version->build = 1;
  return DL_OK;
}

int32_t Datalane::DBInitSessionEx(uint32_t* session) {
  if (!session) return DL_BAD_HANDLE;
  *session = nextSession_++;
  sessions_.push_back(*session);
  return DL_OK;
}

// Looks up the section applicationId in the server's list. A Path of SYS/CORVESSA/DATA/ comes back
// as \SYS\CORVESSA\DATA. An empty Config is no failure here; Resolve refuses it when it has no
// other name.
int32_t Datalane::DBGetPathAppInstalledEx(std::string_view server, std::string_view applicationId,
                                          std::string& path, std::string& text) {
  path.clear();
  text.clear();
  if (!BareName(server) || applicationId.empty()) {
    return Fail(DL_NOT_INSTALLED, "no server or application named");
  }
  const std::string list = "\\\\" + std::string(server) + kApplications;
  std::string folder, config;
  profile_.GetPrivateProfileString(applicationId, std::string_view("Path"), "", folder, 261, list);
  profile_.GetPrivateProfileString(applicationId, std::string_view("Config"), "", config, 261, list);
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  while (!folder.empty() && folder.front() == '\\') folder.erase(folder.begin());
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (folder.empty()) {
    return Fail(DL_NOT_INSTALLED, std::string(applicationId) + " is not installed on " +
                                      std::string(server) + " (" + list + ")");
  }
  path = "\\" + folder;
  text = config;
  return DL_OK;
}

// Settles the folder and the bare configuration file name. With a server, the application list is
// read only if the path or the file is missing, and fills just what is missing; with both given,
// applicationId plays no part.
int32_t Datalane::Resolve(std::string_view server, std::string_view path,
                          std::string_view configFile, std::string_view applicationId,
                          std::string& folder, std::string& config) {
  config = std::string(configFile);
  if (!server.empty()) {
    if (!BareName(server)) return Fail(DL_NO_DATABASE, "bad server name");
    std::string where(path), installedConfig;
    if (where.empty() || config.empty()) {
      std::string installed;
      const int32_t rc = DBGetPathAppInstalledEx(server, applicationId, installed, installedConfig);
      if (rc != DL_OK) return rc;
      if (where.empty()) where = installed;
      if (config.empty()) config = installedConfig;
    }
    folder = JoinWindowsPath("\\\\" + std::string(server), where);
  } else {
    folder = std::string(path);
    // A trailing backslash is dropped, except after a drive ("C:\").
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  }
  if (folder.empty()) return Fail(DL_NO_DATABASE, "no database folder named");
  if (!BareName(config)) return Fail(DL_NO_DATABASE, "no configuration file named");
  return DL_OK;
}

int32_t Datalane::LoadSchema(const std::string& configPath, Schema& schema) {
  std::unique_ptr<Stream> in = files_.Open(configPath, "rb");
  if (!in) return Fail(DL_NO_DATABASE, configPath + ": not found");
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = in->Read(buffer, 1, sizeof buffer)) > 0) {
    text.append(buffer, got);
    if (text.size() > kMaxSchemaBytes) break;
  }
  // The loop ends the same way at the end of the file and on a read failure; without this test a
  // text cut short would go to the parser as if complete.
  if (in->Error()) return Fail(DL_NO_DATABASE, configPath + ": cannot be read");
  std::string error;
  if (!ParseSchema(text, schema, error)) return Fail(DL_BAD_SCHEMA, configPath + ": " + error);
  return DL_OK;
}

int32_t Datalane::DBConnectEx(uint32_t session, std::string_view server, std::string_view path,
                              std::string_view configFile, std::string_view applicationId,
                              uint32_t reserved, uint32_t* connection) {
  (void)reserved;
  if (!connection || std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) {
    return Fail(DL_BAD_HANDLE, "no such session");
  }
  std::string folder, config;
  int32_t rc = Resolve(server, path, configFile, applicationId, folder, config);
  if (rc != DL_OK) return rc;
  const std::string configPath = JoinWindowsPath(folder, config);
  Schema schema;
  rc = LoadSchema(configPath, schema);
  if (rc != DL_OK) return rc;
  // The descriptor has one owner at a time: it is closed here when the data file is not found or
  // is already open, and otherwise passed to Database::Open, which takes it over.
  const int folderFd = files_.OpenHostFolder(folder);
  if (folderFd < 0) return Fail(DL_NO_DATABASE, folder + ": no such folder");
  FolderEntry entry;
  struct stat st;
  if (!FindInFolder(folderFd, DataFileName(config), entry) || entry.isDirectory ||
      fstatat(folderFd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    close(folderFd);
    return Fail(DL_NO_DATABASE, JoinWindowsPath(folder, DataFileName(config)) + ": not found");
  }
  std::shared_ptr<Shared> shared;
  // Looks for the same file among the open databases, whatever path led to it. A second Database
  // on it would have a transaction and batch of its own.
  for (const std::weak_ptr<Shared>& w : open_) {
    std::shared_ptr<Shared> s = w.lock();
    if (s && s->device == st.st_dev && s->inode == st.st_ino) shared = s;
  }
  // The schema parsed for this call is dropped here; the one the open Database was made with
  // serves the new connection too.
  if (shared) {
    close(folderFd);
  } else {
    std::string message;
    std::unique_ptr<Database> db =
        Database::Open(folderFd, entry.name, std::move(schema), false, rc, message);
    if (!db) return Fail(rc, JoinWindowsPath(folder, message));
    shared = std::make_shared<Shared>();
    shared->db = std::move(db);
    shared->device = st.st_dev;
    shared->inode = st.st_ino;
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [](const std::weak_ptr<Shared>& w) { return w.expired(); }),
                open_.end());
    open_.push_back(shared);
  }
  auto c = std::make_unique<Connection>();
  c->session = session;
  c->shared = std::move(shared);
  // The handle is the slot's position plus one. Slots are emptied but not removed, so the other
  // handles keep their meaning and an old one does not come to name a newer connection.
  connections_.push_back(std::move(c));
  *connection = static_cast<uint32_t>(connections_.size());
  return DL_OK;
}

// Handle 3 is slot 2; 0, a number beyond the list and an emptied slot all give null.
Datalane::Connection* Datalane::Find(uint32_t connection) {
  if (connection == 0 || connection > connections_.size()) return nullptr;
  return connections_[connection - 1].get();
}

Database* Datalane::DatabaseOf(uint32_t connection) {
  Connection* c = Find(connection);
  return c ? c->shared->db.get() : nullptr;
}

int32_t Datalane::DBOperationEx(uint32_t connection, uint32_t table, int32_t operation,
                                int32_t mode, int32_t index, int32_t keyLength,
                                int32_t recordLength, std::span<const uint8_t> key,
                                std::span<uint8_t> record) {
  Connection* c = Find(connection);
  if (!c) return Fail(DL_BAD_HANDLE, "no such connection");
  // Both lengths are checked before the spans are cut, because first() with a count beyond the
  // buffer is undefined. The negative test comes first, since the cast to size_t would turn -1
  // into a huge number.
  if (keyLength < 0 || static_cast<size_t>(keyLength) > key.size()) {
    return Fail(DL_BAD_KEY, "key length beyond the key buffer");
  }
  if (recordLength < 0 || static_cast<size_t>(recordLength) > record.size()) {
    return Fail(DL_BAD_RECORD_LENGTH, "record length beyond the record buffer");
  }
  if (index < 0) return Fail(DL_BAD_INDEX, "no such index");
  Database& db = *c->shared->db;
  if (const int32_t ready = db.Ready(table); ready != DL_OK) {
    return Fail(ready, ready == DL_NO_TABLE ? "no table " + std::to_string(table) : db.message());
  }
  Cursor& cursor = c->CursorOf(table);
  const std::span<uint8_t> rec = record.first(static_cast<size_t>(recordLength));
  const std::span<const uint8_t> k = key.first(static_cast<size_t>(keyLength));
  const uint32_t n = static_cast<uint32_t>(index);
  int32_t rc;
  switch (operation) {
    case DL_READ: rc = cursor.Read(mode, n, k, n == 0 ? 0 : k.size(), rec); break;
    case DL_INSERT:
    case DL_ADD:
      // DL_INSERT and DL_ADD differ only in Store's first argument, assignIdentifier: true for the
      // former, false for the latter. The four modes are accepted alike and go no further.
      rc = mode == DL_CURRENT || mode == DL_EQUAL || mode == DL_FIRST || mode == DL_NEXT
               ? cursor.Store(operation == DL_INSERT, n, rec)
               : DL_BAD_OPERATION;
      break;
    case DL_REWRITE: rc = mode == DL_CURRENT ? cursor.Rewrite(rec) : DL_BAD_OPERATION; break;
    case DL_DELETE: rc = cursor.Delete(mode, n, k, n == 0 ? 0 : k.size()); break;
    default: rc = DL_BAD_OPERATION;
  }
  // These two carry the Database's own message. Other failures, an absent key among them, get the
  // fixed ResultText string, and success leaves the previous text in place.
  if (rc == DL_DAMAGED || rc == DL_WRITE_FAILED) return Fail(rc, db.message());
  if (rc != DL_OK) lastError_ = ResultText(rc);
  return rc;
}

int32_t Datalane::DBPurgeTableEx(uint32_t connection, uint32_t table) {
  Connection* c = Find(connection);
  if (!c) return Fail(DL_BAD_HANDLE, "no such connection");
  const int32_t rc = c->shared->db->Purge(table);
  return rc == DL_OK ? rc : Fail(rc, ResultText(rc));
}

int32_t Datalane::DBPackAndReindexTableEx(uint32_t connection, uint32_t table) {
  Connection* c = Find(connection);
  if (!c) return Fail(DL_BAD_HANDLE, "no such connection");
  const int32_t rc = c->shared->db->PackAndReindex(table);
  return rc == DL_OK ? rc : Fail(rc, ResultText(rc));
}

void Datalane::DBDisconnectEx(uint32_t connection) {
  Connection* c = Find(connection);
  if (!c) return;
  // Dropping the connection closes the Database only if no other shares it, so the batch is
  // committed explicitly; otherwise it could stay pending until a later write or the close.
  c->shared->db->Commit();
  connections_[connection - 1].reset();
}

// Closes the connections the session still has, then forgets its number, so DBConnectEx refuses it
// from then on. The emptied slots stay, which keeps other sessions' handles valid.
void Datalane::DBTerminateSessionEx(uint32_t session) {
  for (std::unique_ptr<Connection>& c : connections_) {
    if (c && c->session == session) {
      c->shared->db->Commit();
      c.reset();
    }
  }
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

int32_t Datalane::CreateDatabase(std::string_view configPath) {
  const size_t slash = configPath.find_last_of("\\/");
  if (slash == std::string_view::npos || !BareName(configPath.substr(slash + 1))) {
    return Fail(DL_NO_DATABASE, "name the configuration file by its full path");
  }
  std::string folder(configPath.substr(0, slash));
  // For C:\PL400.CFG the cut leaves C:, which does not name the root folder, so the backslash is
  // put back.
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  Schema schema;
  int32_t rc = LoadSchema(std::string(configPath), schema);
  if (rc != DL_OK) return rc;
  const int folderFd = files_.OpenHostFolder(folder);
  if (folderFd < 0) return Fail(DL_NO_DATABASE, folder + ": no such folder");
  const std::string dataName = DataFileName(configPath.substr(slash + 1));
  FolderEntry found;
  if (FindInFolder(folderFd, dataName, found)) {
    close(folderFd);
    return Fail(DL_EXISTS, JoinWindowsPath(folder, found.name) + ": exists already");
  }
  // A database that could not be made whole is not left behind.
  const int keep = dup(folderFd);
  std::string message;
  std::unique_ptr<Database> db = Database::Open(folderFd, dataName, std::move(schema), true, rc,
                                                message);
  // Works through the duplicate descriptor, as Open has taken over folderFd. The existence test
  // above must come first: a data file that was there already must not reach this removal.
  if (!db && keep >= 0) {
    unlinkat(keep, dataName.c_str(), 0);
    unlinkat(keep, (dataName + "-journal").c_str(), 0);
  }
  if (keep >= 0) close(keep);
  if (!db) return Fail(rc, JoinWindowsPath(folder, message));
  return DL_OK;
}

}  // namespace platform::datalane
