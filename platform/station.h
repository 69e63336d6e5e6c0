// A station: the machine the programs run on, one implementation of every service.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/device_io.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "platform/network.h"
#include "platform/objects.h"
#include "platform/ports.h"
#include "platform/processes.h"
#include "platform/processor.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "platform/win16.h"

namespace platform {

class Station {
 public:
  virtual ~Station() = default;
  virtual Registry& registry() = 0;
  virtual Files& files() = 0;
  virtual Profile& profile() = 0;
  virtual System& system() = 0;
  virtual Clock& clock() = 0;
  virtual Processor& processor() = 0;
  virtual Ports& ports() = 0;
  virtual DeviceIo& devices() = 0;
  virtual Network& network() = 0;
  virtual Libraries& libraries() = 0;
  virtual Ui& ui() = 0;
  // Starting other programs; a station that cannot start any finds none.
  virtual Processes& processes();
  // The Windows 3.1 calls over the station's DOS machine; null unless platform=win31.
  virtual Win16* win16() { return nullptr; }
  // Replaces the user interface (tests give a RecordingUi); the station does not own it.
  virtual void SetUi(Ui* ui) = 0;
  // Takes the single-instance lock `name` of this station, held until the station object is
  // destroyed. False while another process or station object holds it. A station that no
  // other program can share has nothing to lock.
  virtual bool TryLockInstance(const std::string& name) {
    (void)name;
    return true;
  }
  // True while another process holds the lock `name`; takes nothing.
  virtual bool InstanceLocked(const std::string& name) {
    (void)name;
    return false;
  }
  // The object services of automation. A station without a transport of its own has those
  // of this process only (MakeInProcessObjectServices).
  virtual ObjectServices& objects();

 private:
  std::unique_ptr<ObjectServices> inProcessObjects_;
};

// Loads the simulated station in `directory`. On a malformed file: null, and `error` names
// the file and the line. The station owns a ConsoleUi until SetUi replaces it.
std::unique_ptr<Station> LoadStation(const std::string& directory, std::string& error);

// The station directory a program runs on: KESTA_STATION, else the default station (a
// working copy of the Windows 95 sample under the user's state directory, made on first use).
// Empty with `error` set when neither can be had.
std::string ChooseStationDirectory(std::string& error);

}  // namespace platform

namespace platform {
// The host path of an absolute Windows path on the station in `directory` (for tools and
// test scripts); empty when the path cannot be mapped.
std::string StationHostPath(const std::string& directory, std::string_view windowsPath);

// One thing the station check found: where ("station.ini:12", "registry.reg", a path below
// the station directory) and what.
struct StationFinding {
  std::string where;
  std::string message;
};

// "station.ini:12", the place of a key in the station's station.ini; "station.ini" when the
// key is not there (or the station is not one loaded from a directory).
std::string StationIniWhere(const Station& station, std::string_view section,
                            std::string_view key);

// Loads the station in `directory` as the programs do and reports every line of station.ini
// that does not parse or whose value its reader refuses, the sections and keys that no reader
// of the station takes (a misspelt name), the first fault of the station's other files, a
// missing [cpu] section, and, while the clock is fixed, files whose times are not pinned.
// `loaded` receives the station when it loads. Nothing found: an empty list.
std::vector<StationFinding> CheckStation(const std::string& directory,
                                         std::unique_ptr<Station>* loaded = nullptr);
}  // namespace platform
