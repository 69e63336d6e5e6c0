// The file side of the migration: the Norvalle Enterprise 1.5 data files copied to the
// Corvessa installation on the server, the site name in the database requester's file, the
// package and script folders of the distribution data, and the start of the packager.
#include <array>
#include <vector>

#include "framework/debug_log.h"
#include "migrate/migrate_page.h"
#include "migrate/record.h"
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

void CUpdateWiz4Page::SiteNameUpdate() {
  ShowStatus(StatusKind::ConfigurationFiles, StatusProduct::Target);
  platform::Files& files = station_.files();
  const std::string file = "\\\\" + settings_.serverName + "\\SYS\\PUBLIC\\QUERN.GUV";
  files.SetFileAttributes(file, platform::FILE_ATTRIBUTE_NORMAL);
  std::array<uint8_t, 4> key{};
  PutU32(key, 0, 44);
  std::vector<uint8_t> source(274), target(274);
  if (Op(inventoryConnection, 303, platform::datalane::DL_READ, platform::datalane::DL_EQUAL, 3,
         key, source) == platform::datalane::DL_OK &&
      Op(targetConnection, 200, platform::datalane::DL_READ, platform::datalane::DL_EQUAL, 3, key,
         target) == platform::datalane::DL_OK) {
    const std::string now(TextAt(target, 20, 254)), next(TextAt(source, 20, 254));
    // Without a current name "PLSITE=" would match before any name and the new one would be
    // put in front of it, so the file is left as it is.
    if (!now.empty()) {
      const int replaced = platform::COXFileChanger(files, file)
                               .Replace("PLSITE=" + now, "PLSITE=" + next, true, true, true);
      LogMessage("Site name %s replaced by %s in %s: %d", now, next, file, replaced);
    }
  }
  files.SetFileAttributes(file,
                          platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN);
}

void CUpdateWiz4Page::CopyPackageDirectories() {
  std::string installed, text;
  if (db_.DBGetPathAppInstalledEx(settings_.serverName, "HRV610", installed, text) !=
          platform::datalane::DL_OK ||
      installed.size() <= 5) {
    return;
  }
  // The installed path less its last folder (\DATA): the installation's root.
  const std::string root =
      JoinWindowsPath("\\\\" + settings_.serverName, installed.substr(0, installed.size() - 5));
  platform::Files& files = station_.files();
  for (const char* folder : {"TORBELLE\\PACKAGES", "TORBELLE\\SCRIPTS"}) {
    const std::string from = JoinWindowsPath(settings_.sourceDirectory, folder);
    const std::string to = JoinWindowsPath(root, folder);
    const bool copied = platform::COXCopyTree(files).DoCopyTree(platform::COXDirSpec(files, from),
                                                                platform::COXDirSpec(files, to));
    LogMessage("Copy tree %s to %s: %s", from, to, copied ? "copied" : "not all copied");
  }
}

}  // namespace kvx
