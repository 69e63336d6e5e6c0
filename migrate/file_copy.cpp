// The file side of the migration: the Norvalle Enterprise 1.5 data files copied to the
// Corvessa installation on the server, and the start of the packager.
#include <vector>

#include "framework/debug_log.h"
#include "migrate/migrate_page.h"
#include "migrate/strings.h"
#include "platform/filekit/filekit.h"
#include "platform/processes.h"
#include "platform/station.h"

namespace kvx {

using platform::datalane::JoinWindowsPath;

void CUpdateWiz4Page::MigrateEnterprise() {
  ShowStatus(StatusKind::EnterpriseData, StatusProduct::Target);
  for (int label = 1019; label <= 1024; ++label) view_.EnableLabel(label, false);

  std::string sourcePrefix = settings_.sourceDirectory;
  if (sourcePrefix.empty() || sourcePrefix.back() != '\\') sourcePrefix += '\\';
  sourcePrefix += "HRV\\";
  // The installed path is "\SHARE\DIR...": joined to the server with exactly one backslash,
  // and each file name joined to it the same way.
  std::string installed, text;
  db_.DBGetPathAppInstalledEx(settings_.serverName, "HRV610", installed, text);
  const std::string destination = JoinWindowsPath("\\\\" + settings_.serverName, installed);

  platform::Files& files = station_.files();
  for (int name = 197; name <= 214; ++name) {
    for (int extension = 215; extension <= 217; ++extension) {
      const std::string file = std::string(LoadString(name)) + LoadString(extension);
      const std::string from = sourcePrefix + file;
      const std::string to = JoinWindowsPath(destination, file);
      const bool copied = platform::COXFileSpec(files, from).CopyFile(to, true);
      LogMessage("Copy %s to %s: %s", from, to, copied ? "copied" : "not copied");
    }
  }
  PackageBuild();
  ShowStatus(StatusKind::Complete, StatusProduct::Target);
}

void CUpdateWiz4Page::PackageBuild() {
  std::string program = station_.system().GetModuleFileName().substr(0, 300);
  const size_t slash = program.find_last_of('\\');
  const std::string directory = slash == std::string::npos ? "" : program.substr(0, slash);
  // Each option is one argument, however the server name or the folder is spelled.
  const std::vector<std::string> arguments = {"/SERVER=" + settings_.serverName,
                                              "/PACKAGE=" + directory + "\\KVX606.QPK"};
  const bool started =
      station_.processes().CreateProcess("KVXPKGER.EXE", arguments, platform::SW_HIDE);
  LogMessage("Packager %s: %s", started ? "started" : "not started",
             platform::BuildCommandLine("KVXPKGER.EXE", arguments));
}

}  // namespace kvx
