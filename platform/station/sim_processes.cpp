// Programs started on a simulated station: found by the program search, never run, and
// recorded one line each in processes.log of the station directory:
//   <path found>|<hidden or shown>|<command line>
#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/station/confined_open.h"
#include "platform/station/sim_services.h"
#include "platform/system.h"

namespace platform {
namespace {

// Holds references to the file and system services, so both must outlive it.
class SimProcesses : public Processes {
 public:
  SimProcesses(std::string directory, Files& files, System& system)
      : directory_(std::move(directory)), files_(files), system_(system) {}

  // Succeeds only when the program was found and its whole log line was written; a log that cannot
  // be opened or a short write counts as a failed start.
  bool CreateProcess(std::string_view program, const std::vector<std::string>& arguments,
                     int show) override {
    const std::string found = Search(program);
    if (found.empty()) return false;
    const std::string line = found + "|" + (show == SW_HIDE ? "hidden" : "shown") + "|" +
                             BuildCommandLine(program, arguments) + "\n";
    const UniqueFd station = OpenStationFolder(directory_);
    // O_APPEND places each record at the end of the log, and the line goes out in one write so
    // that it stays in one piece.
    const UniqueFd fd = OpenInFolder(station.get(), "processes.log", O_WRONLY | O_CREAT | O_APPEND);
    if (!fd.valid()) return false;
    return write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

 private:
  // For a file in a drive root, "C:\APP.EXE" gives "C:"; Search puts the backslash back before
  // adding the name.
  static std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }

  std::string Search(std::string_view program) {
    std::string name(program);
    const size_t lastPart = name.find_last_of("\\/:");
    // The dot is sought only after the last separator, so "C:\A.B\EDIT" still becomes
    // "C:\A.B\EDIT.EXE". A name ending in a dot is left without an extension.
    const size_t dot = name.find('.', lastPart == std::string::npos ? 0 : lastPart + 1);
    if (dot == std::string::npos) name += ".EXE";
    // A name with any folder or drive in it is tried just as given and never looked for elsewhere.
    if (lastPart != std::string::npos) return FileExists(files_, name) ? name : "";
    // The order decides which of several programs with the same name is found: the folder of the
    // running module, the current directory, the system and Windows directories, then PATH from
    // left to right.
    std::vector<std::string> folders = {Folder(system_.GetModuleFileName()),
                                        files_.GetCurrentDirectory(),
                                        system_.GetSystemDirectory(),
                                        system_.GetWindowsDirectory()};
    const std::string path = system_.GetEnvironmentVariable("PATH").value_or("");
    // An empty PATH, or two semicolons in a row, yields empty entries, which the loop below skips.
    for (size_t pos = 0; pos <= path.size();) {
      size_t end = path.find(';', pos);
      if (end == std::string::npos) end = path.size();
      folders.push_back(path.substr(pos, end - pos));
      pos = end + 1;
    }
    for (std::string folder : folders) {
      if (folder.empty()) continue;
      if (folder.back() != '\\') folder += '\\';
      if (FileExists(files_, folder + name)) return folder + name;
    }
    return "";
  }

  std::string directory_;
  Files& files_;
  System& system_;
};

}  // namespace

std::unique_ptr<Processes> MakeSimProcesses(const std::string& directory, Files& files,
                                            System& system) {
  return std::make_unique<SimProcesses>(directory, files, system);
}

}  // namespace platform
