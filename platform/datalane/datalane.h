// Datalane, the database access library of the migration wizard, on SQLite.
//
// A database is named by a folder and a configuration file: the configuration file is the
// schema (schema.h), and the records live in one SQLite file beside it with the same base
// name and the extension .DB (PL400.CFG, PL400.DB). Folders are station paths: a drive path,
// or with a server name a path on that server (\\SERVER\...). A server's installed
// applications are listed in \\SERVER\SYS\SYSTEM\DATALANE.INI, one section per application
// id with Path= (the folder on the server, first the share: SYS\CORVESSA\DATA) and Config=
// (its configuration file).
//
// The nine calls answer as the wizard relies on them; results are 0 for success, 10612 for
// an absent key and the codes of results.h otherwise. Handles are 32-bit values.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datalane/database.h"
#include "platform/datalane/results.h"

namespace platform {
class Files;
class Profile;
}

namespace platform::datalane {

struct DBLibraryVersion {
  uint32_t size = 0;  // set to 16 by the caller
  int32_t major = 0, minor = 0, build = 0;
};

class Datalane {
 public:
  Datalane(Files& files, Profile& profile);
  ~Datalane();
  Datalane(const Datalane&) = delete;
  Datalane& operator=(const Datalane&) = delete;

  int32_t DBGetLibraryVersionEx(DBLibraryVersion* version);
  int32_t DBInitSessionEx(uint32_t* session);
  // With a server and no path, the path and the configuration file of the application
  // `applicationId` installed there; with a server and a path, that path on the server.
  int32_t DBConnectEx(uint32_t session, std::string_view server, std::string_view path,
                      std::string_view configFile, std::string_view applicationId,
                      uint32_t reserved, uint32_t* connection);
  // `key` and `record` are the caller's buffers; a key or record length beyond them fails
  // (DL_BAD_KEY, DL_BAD_RECORD_LENGTH) without touching anything.
  int32_t DBOperationEx(uint32_t connection, uint32_t table, int32_t operation, int32_t mode,
                        int32_t index, int32_t keyLength, int32_t recordLength,
                        std::span<const uint8_t> key, std::span<uint8_t> record);
  int32_t DBPurgeTableEx(uint32_t connection, uint32_t table);
  int32_t DBPackAndReindexTableEx(uint32_t connection, uint32_t table);
  // The folder where the application is installed on the server, as "\SHARE\DIR\...": a
  // leading backslash, none at the end. `text` receives the configuration file's name.
  int32_t DBGetPathAppInstalledEx(std::string_view server, std::string_view applicationId,
                                  std::string& path, std::string& text);
  void DBDisconnectEx(uint32_t connection);
  void DBTerminateSessionEx(uint32_t session);

  // For the datalane tool: makes the empty database of the configuration file `configPath`
  // (a station path); DL_EXISTS when its data file is there already.
  int32_t CreateDatabase(std::string_view configPath);
  // The database behind a connection; null for a bad handle.
  Database* DatabaseOf(uint32_t connection);
  // What the last failing call found, for messages.
  const std::string& LastError() const { return lastError_; }

 private:
  struct Shared;
  struct Connection;
  int32_t Fail(int32_t code, std::string message);
  int32_t Resolve(std::string_view server, std::string_view path, std::string_view configFile,
                  std::string_view applicationId, std::string& folder, std::string& config);
  int32_t LoadSchema(const std::string& configPath, Schema& schema);
  Connection* Find(uint32_t connection);

  Files& files_;
  Profile& profile_;
  std::vector<uint32_t> sessions_;
  std::vector<std::unique_ptr<Connection>> connections_;  // by handle - 1; null when closed
  std::vector<std::weak_ptr<Shared>> open_;               // databases open in this process
  uint32_t nextSession_ = 1;
  std::string lastError_;
};

// `first` and `second` joined with exactly one backslash between them, whatever backslashes
// either brings to the joint.
std::string JoinWindowsPath(std::string_view first, std::string_view second);

// A short text for a result code.
const char* ResultText(int32_t result);

}  // namespace platform::datalane
