// Puts a simulated station together from its directory, and finds the station to run on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/crt.h"
#include "platform/dos/machine.h"
#include "platform/objects/station_objects.h"
#include "platform/station.h"
#include "platform/station/confined_open.h"
#include "platform/station/sim_paths.h"
#include "platform/station/sim_core.h"
#include "platform/station/sim_services.h"
#include "platform/station/station_file.h"

#ifndef KVX_STATIONS_SOURCE_DIR
#define KVX_STATIONS_SOURCE_DIR ""
#endif
#ifndef KVX_STATIONS_INSTALL_DIR
#define KVX_STATIONS_INSTALL_DIR ""
#endif

namespace platform {
namespace {

// Owns the services of one simulated station and lends them out by reference. The pointers are
// null until Load has filled them, so a station may be used only after Load returned true; the
// references last as long as the station.
class SimStation : public Station {
 public:

  Registry& registry() override { return *registry_; }
  Files& files() override { return *files_; }
  Profile& profile() override { return *profile_; }
  System& system() override { return *system_; }
  Clock& clock() override { return *clock_; }
  Processor& processor() override { return *processor_; }
  // Ports supplied by the Win16 parts take precedence over ports_, which stays alive because
  // MakeSimWin16 was given a reference to it.
  Ports& ports() override { return win16Parts_.ports ? *win16Parts_.ports : *ports_; }
  DeviceIo& devices() override { return *devices_; }
  Network& network() override { return *network_; }
  Libraries& libraries() override { return *libraries_; }
  Ui& ui() override { return *ui_; }
  Win16* win16() override { return win16Parts_.win16.get(); }
  ObjectServices& objects() override { return *objects_; }
  Processes& processes() override { return *processes_; }
  // The pointer is borrowed, so the caller's object must stay alive while it is set; null brings
  // the station's own console back.
  void SetUi(Ui* ui) override { ui_ = ui ? ui : &console_; }

  // Does not wait: a lock held elsewhere gives false at once. The descriptor is kept in locks_,
  // since closing it would release the lock. Each call opens the file anew, so a second call with
  // the same name fails even on this station.
  bool TryLockInstance(const std::string& name) override {
    UniqueFd fd = OpenLock(name);
    if (!fd.valid() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    locks_.push_back(std::move(fd));
    return true;
  }

  // Probes by trying to take the lock, so it also answers true for a lock this station holds
  // itself. A lock file that cannot be opened counts as not locked.
  bool InstanceLocked(const std::string& name) override {
    UniqueFd fd = OpenLock(name);
    if (!fd.valid()) return false;
    return flock(fd.get(), LOCK_EX | LOCK_NB) != 0;  // a lock this probe took goes with it
  }

  // `parsed`: station.ini as parsed already (the station check), else it is read here.
  bool Load(const std::string& directory, std::string& error, const IniFile* parsed = nullptr) {
    // Trailing slashes go because paths are built by appending to this: "/srv/st//" becomes
    // "/srv/st", while "/" alone is kept.
    directory_ = directory;
    while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
    station_ = OpenStationFolder(directory_);
    if (!station_.valid()) {
      error = "station.ini: not found in " + directory_;
      return false;
    }
    std::string text;
    bool exists = false;
    if (parsed) {
      ini_ = *parsed;
    } else {
      if (!ReadStationFile(station_.get(), "station.ini", text, exists, error)) {
        // ReadStationFile leaves error untouched for an absent file, so the message for that case
        // is made here.
        if (!exists) error = "station.ini: not found in " + directory_;
        return false;
      }
      if (!ParseIni(text, directory_ + "/station.ini", ini_, error)) return false;
    }

    RegistryModel model;
    // Unlike station.ini this file is optional: when absent, the registry starts from an empty
    // model. One that is there but cannot be read or parsed stops the load.
    if (ReadStationFile(station_.get(), "registry.reg", text, exists, error)) {
      if (!ParseRegedit4(text, "registry.reg", model, error)) return false;
    } else if (exists) {
      return false;
    }
    registry_ = MakeSimRegistry(std::move(model), directory_, "registry.reg");
    // The folders are made before the file service, so they are already on disk when it is set up.
    if (!MakeFolders(error)) return false;
    if (!(system_ = MakeSimSystem(ini_, std::getenv("KESTADBG"), error))) return false;
    if (!(files_ = MakeSimFiles(ini_, directory_, error))) return false;
    if (!(clock_ = MakeSimClock(ini_, error))) return false;
    profile_ = MakeSimProfile(*files_, system_->GetWindowsDirectory());

    // The context binds references to these services, so they must exist by now and must not be
    // replaced later.
    SimContext ctx{ini_, directory_, *files_, *registry_, *clock_};
    if (!(processor_ = MakeSimProcessor(ctx, error))) return Failed(error, "processor");
    if (!(ports_ = MakeSimPorts(ctx, error))) return Failed(error, "ports");
    if (!(devices_ = MakeSimDeviceIo(ctx, error))) return Failed(error, "devices");
    // Without the platform key, or with another value, win16Parts_ stays empty: win16() then
    // returns null and ports() falls back to ports_.
    const bool win31 = crt::EqualNoCase(ini_.Get("station", "platform").value_or(""), "win31");
    if (win31) {
      if (!MakeSimWin16(ctx, *system_, *ports_, win16Parts_, error)) return Failed(error, "DOS machine");
      // Set before the network and the libraries are made, as both receive this context.
      ctx.win16 = win16Parts_.win16.get();
    }
    if (!(network_ = MakeSimNetwork(ctx, error))) return Failed(error, "network");
    if (!(libraries_ = MakeSimLibraries(ctx, error))) return Failed(error, "libraries");
    objects_ = objects::MakeStationObjectServices(directory_, *registry_, *libraries_);
    processes_ = MakeSimProcesses(directory_, *files_, *system_);
    return true;
  }

  const IniFile& Ini() const { return ini_; }

 private:
  // The lock file of `name` in the station folder. A link at its name is not ours to open: it
  // goes, and a file of our own takes its place. Anything else there (a folder, a FIFO) is left
  // as it is and the lock cannot be taken.
  UniqueFd OpenLock(const std::string& name) {
    std::string safe;
    // Anything but a letter or digit becomes '_', which keeps separators out of the file name: "My
    // App/2" gives ".instance-My_App_2.lock". Names that differ only in such characters, like
    // "a-b" and "a_b", share one lock. The cast is needed because isalnum is undefined for
    // negative char values.
    for (char c : name) safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const std::string lock = ".instance-" + safe + ".lock";
    UniqueFd fd = OpenInFolder(station_.get(), lock, O_RDWR | O_CREAT, 0666);
    if (!fd.valid() && errno == ELOOP) {
      // unlinkat removes the link itself, not its target. The open is tried just once more, so if
      // the link is still there the caller gets an invalid descriptor.
      unlinkat(station_.get(), lock.c_str(), 0);
      fd = OpenInFolder(station_.get(), lock, O_RDWR | O_CREAT, 0666);
    }
    return fd;
  }

  // [station] directories: empty folders of the station, which a source tree cannot keep.
  // Existing folders are matched without regard to case; nothing is made through a link.
  bool MakeFolders(std::string& error) {
    std::string list = ini_.Get("station", "directories").value_or("");
    size_t pos = 0;
    // Entries are separated by ';' and empty ones are skipped: "C:\TEMP;;D:\DATA;" yields two
    // folders.
    while (pos < list.size()) {
      size_t end = list.find(';', pos);
      if (end == std::string::npos) end = list.size();
      std::string folder = list.substr(pos, end - pos);
      pos = end + 1;
      if (folder.empty()) continue;
      // The shortest accepted form is a drive root such as "C:\". "C:TEMP" and "C:/TEMP" fail on
      // the third character.
      if (folder.size() < 3 || folder[1] != ':' || folder[2] != '\\') {
        error = ini_.Where("station", "directories") + ": not an absolute path: " + folder;
        return false;
      }
      WinPath path;
      if (!ParseWinPath(folder, "", path)) continue;
      std::vector<std::string> parts = {"drives", std::string(1, path.drive)};
      parts.insert(parts.end(), path.parts.begin(), path.parts.end());
      // The result is not checked: a folder that cannot be made does not stop the load.
      OpenFolderPath(station_.get(), parts, true);
    }
    return true;
  }

  // Keeps a message the failed step has already given and otherwise names the service, as in
  // "station.ini: the ports cannot be set up". This relies on error being empty when Load starts.
  static bool Failed(std::string& error, const char* what) {
    if (error.empty()) error = std::string("station.ini: the ") + what + " cannot be set up";
    return false;
  }

  std::string directory_;
  IniFile ini_;
  // Members are destroyed in reverse order of declaration, so services made later go before the
  // earlier ones they were given references to. Keep this order in step with Load.
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<Files> files_;
  std::unique_ptr<Profile> profile_;
  std::unique_ptr<System> system_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Processor> processor_;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<DeviceIo> devices_;
  SimWin16Parts win16Parts_;  // after the services it uses, before the libraries that use it
  std::unique_ptr<Network> network_;
  std::unique_ptr<Libraries> libraries_;
  std::unique_ptr<ObjectServices> objects_;
  std::unique_ptr<Processes> processes_;
  ConsoleUi console_;
  Ui* ui_ = &console_;
  UniqueFd station_;
  std::vector<UniqueFd> locks_;
};

// Follows symbolic links, so a link to a directory counts; any failure of stat reads as no
// directory.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::unique_ptr<Station> LoadStation(const std::string& directory, std::string& error) {
  error.clear();
  auto station = std::make_unique<SimStation>();
  if (!station->Load(directory, error)) return nullptr;
  return station;
}

std::unique_ptr<Station> LoadParsedStation(const std::string& directory, const IniFile& ini,
                                           std::string& error, const IniFile** taken) {
  error.clear();
  auto station = std::make_unique<SimStation>();
  if (!station->Load(directory, error, &ini)) return nullptr;
  // Points into the returned station, so it is valid only while that station lives. On failure it
  // is left unwritten.
  if (taken) *taken = &station->Ini();
  return station;
}

std::string StationIniWhere(const Station& station, std::string_view section,
                            std::string_view key) {
  // Other kinds of Station carry no parsed ini, so they get the bare file name.
  const auto* sim = dynamic_cast<const SimStation*>(&station);
  return sim ? sim->Ini().Where(section, key) : "station.ini";
}

// An explicit choice wins, then an existing default station, then a fresh copy of the sample. An
// empty result means failure, with error set. A chosen directory that does not exist is an error,
// not a reason to fall back.
std::string ChooseStationDirectory(std::string& error) {
  error.clear();
  if (const char* chosen = std::getenv("KESTA_STATION"); chosen && *chosen) {
    if (!IsDirectory(chosen)) {
      error = std::string("KESTA_STATION: no station directory ") + chosen;
      return "";
    }
    return chosen;
  }
  std::string state;
  // A relative XDG_STATE_HOME is ignored. With HOME=/home/me the station becomes
  // /home/me/.local/state/kvx/station.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    state = std::string(home) + "/.local/state";
  } else {
    error = "no KESTA_STATION, and no HOME for the default station";
    return "";
  }
  std::string station = state + "/kvx/station";
  if (IsDirectory(station)) return station;

  // First use: a working copy of the sample, made aside and renamed into place.
  std::string sample = std::string(KVX_STATIONS_SOURCE_DIR) + "/win95";
  if (!IsDirectory(sample)) sample = std::string(KVX_STATIONS_INSTALL_DIR) + "/win95";
  if (!IsDirectory(sample)) {
    error = "the sample station " + sample + " is missing";
    return "";
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // The result is not tested here: if the parent folder could not be made, the copy below fails
  // and reports it.
  fs::create_directories(state + "/kvx", ec);
  // The process id keeps two first runs from writing to the same copy, and a leftover under that
  // name is removed first. Being a sibling of the target, the copy can be renamed within one file
  // system.
  std::string aside = station + ".new." + std::to_string(getpid());
  fs::remove_all(aside, ec);
  fs::copy(sample, aside, fs::copy_options::recursive, ec);
  if (ec) {
    error = "cannot make the default station " + station + ": " + ec.message();
    // Comes after the message is built, because this call overwrites ec.
    fs::remove_all(aside, ec);
    return "";
  }
  if (std::rename(aside.c_str(), station.c_str()) != 0) {
    fs::remove_all(aside, ec);
    // The rename also fails when another process has put its station there first; that one is then
    // used and our copy dropped.
    if (!IsDirectory(station)) {
      error = "cannot make the default station " + station;
      return "";
    }
  }
  return station;
}

// Trims the directory as Load does, so both work from the same form, and needs no loaded station.
std::string StationHostPath(const std::string& directory, std::string_view windowsPath) {
  std::string dir = directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return MapStationPath(dir, windowsPath);
}

}  // namespace platform
