// Puts a simulated station together from its directory, and finds the station to run on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/crt.h"
#include "platform/dos/machine.h"
#include "platform/objects/station_objects.h"
#include "platform/station.h"
#include "platform/station/sim_core.h"
#include "platform/station/sim_services.h"

#ifndef KVX_STATIONS_SOURCE_DIR
#define KVX_STATIONS_SOURCE_DIR ""
#endif
#ifndef KVX_STATIONS_INSTALL_DIR
#define KVX_STATIONS_INSTALL_DIR ""
#endif

namespace platform {
namespace {

bool ReadFile(const std::string& path, std::string& text, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

class SimStation : public Station {
 public:
  ~SimStation() override {
    for (int fd : locks_) close(fd);
  }

  Registry& registry() override { return *registry_; }
  Files& files() override { return *files_; }
  Profile& profile() override { return *profile_; }
  System& system() override { return *system_; }
  Clock& clock() override { return *clock_; }
  Processor& processor() override { return *processor_; }
  Ports& ports() override { return win16Parts_.ports ? *win16Parts_.ports : *ports_; }
  DeviceIo& devices() override { return *devices_; }
  Network& network() override { return *network_; }
  Libraries& libraries() override { return *libraries_; }
  Ui& ui() override { return *ui_; }
  Win16* win16() override { return win16Parts_.win16.get(); }
  ObjectServices& objects() override { return *objects_; }
  Processes& processes() override { return *processes_; }
  void SetUi(Ui* ui) override { ui_ = ui ? ui : &console_; }

  bool TryLockInstance(const std::string& name) override {
    int fd = OpenLock(name);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return false;
    }
    locks_.push_back(fd);
    return true;
  }

  bool InstanceLocked(const std::string& name) override {
    int fd = OpenLock(name);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);  // a lock this probe took goes with the descriptor
    return held;
  }

  // `parsed`: station.ini as parsed already (the station check), else it is read here.
  bool Load(const std::string& directory, std::string& error, const IniFile* parsed = nullptr) {
    directory_ = directory;
    while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
    std::string text;
    bool exists = false;
    if (parsed) {
      ini_ = *parsed;
    } else {
      std::string iniPath = directory_ + "/station.ini";
      if (!ReadFile(iniPath, text, exists)) {
        error = exists ? "station.ini: cannot be read" : "station.ini: not found in " + directory_;
        return false;
      }
      if (!ParseIni(text, iniPath, ini_, error)) return false;
    }

    RegistryModel model;
    std::string regPath = directory_ + "/registry.reg";
    if (ReadFile(regPath, text, exists)) {
      if (!ParseRegedit4(text, "registry.reg", model, error)) return false;
    } else if (exists) {
      error = "registry.reg: cannot be read";
      return false;
    }
    registry_ = MakeSimRegistry(std::move(model), regPath);
    if (!MakeFolders(error)) return false;
    if (!(system_ = MakeSimSystem(ini_, std::getenv("KESTADBG"), error))) return false;
    if (!(files_ = MakeSimFiles(ini_, directory_, error))) return false;
    if (!(clock_ = MakeSimClock(ini_, error))) return false;
    profile_ = MakeSimProfile(*files_, system_->GetWindowsDirectory());

    SimContext ctx{ini_, directory_, *files_, *registry_, *clock_};
    if (!(processor_ = MakeSimProcessor(ctx, error))) return Failed(error, "processor");
    if (!(ports_ = MakeSimPorts(ctx, error))) return Failed(error, "ports");
    if (!(devices_ = MakeSimDeviceIo(ctx, error))) return Failed(error, "devices");
    const bool win31 = crt::EqualNoCase(ini_.Get("station", "platform").value_or(""), "win31");
    if (win31) {
      if (!MakeSimWin16(ctx, *system_, *ports_, win16Parts_, error)) return Failed(error, "DOS machine");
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
  int OpenLock(const std::string& name) {
    std::string safe;
    for (char c : name) safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::string path = directory_ + "/.instance-" + safe + ".lock";
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  }

  // [station] directories: empty folders of the station, which a source tree cannot keep.
  bool MakeFolders(std::string& error) {
    std::string list = ini_.Get("station", "directories").value_or("");
    size_t pos = 0;
    while (pos < list.size()) {
      size_t end = list.find(';', pos);
      if (end == std::string::npos) end = list.size();
      std::string folder = list.substr(pos, end - pos);
      pos = end + 1;
      if (folder.empty()) continue;
      if (folder.size() < 3 || folder[1] != ':' || folder[2] != '\\') {
        error = ini_.Where("station", "directories") + ": not an absolute path: " + folder;
        return false;
      }
      // Each level in turn, so existing folders are matched without regard to case.
      for (size_t cut = 3; cut <= folder.size(); ++cut) {
        if (cut < folder.size() && folder[cut] != '\\') continue;
        std::string host = MapStationPath(directory_, folder.substr(0, cut));
        if (host.empty()) break;
        std::error_code ec;
        std::filesystem::create_directories(host, ec);
      }
    }
    return true;
  }

  static bool Failed(std::string& error, const char* what) {
    if (error.empty()) error = std::string("station.ini: the ") + what + " cannot be set up";
    return false;
  }

  std::string directory_;
  IniFile ini_;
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
  std::vector<int> locks_;
};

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
  if (taken) *taken = &station->Ini();
  return station;
}

std::string StationIniWhere(const Station& station, std::string_view section,
                            std::string_view key) {
  const auto* sim = dynamic_cast<const SimStation*>(&station);
  return sim ? sim->Ini().Where(section, key) : "station.ini";
}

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
  fs::create_directories(state + "/kvx", ec);
  std::string aside = station + ".new." + std::to_string(getpid());
  fs::remove_all(aside, ec);
  fs::copy(sample, aside, fs::copy_options::recursive, ec);
  if (ec) {
    error = "cannot make the default station " + station + ": " + ec.message();
    fs::remove_all(aside, ec);
    return "";
  }
  if (std::rename(aside.c_str(), station.c_str()) != 0) {
    fs::remove_all(aside, ec);
    if (!IsDirectory(station)) {
      error = "cannot make the default station " + station;
      return "";
    }
  }
  return station;
}

std::string StationHostPath(const std::string& directory, std::string_view windowsPath) {
  std::string dir = directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return MapStationPath(dir, windowsPath);
}

}  // namespace platform
