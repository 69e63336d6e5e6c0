// The application shell on the console: one instance per station, the debug log, the
// automation switches, the start message that runs the inventory, and the refusal of a
// close request while a run is in progress.
#pragma once
#include <string>
#include <vector>

#include "framework/backbone.h"

namespace platform {
class Station;
}

namespace kvx {

// The automation server plugs in here. Without one, a start for automation clients or
// with /RegServer or /UnregServer is refused, and a normal start registers nothing.
// The switches (-Embedding, /Automation, /UnregServer, /RegServer, any case) are taken from
// the arguments before the option parser sees them.
class AutomationServer {
 public:
  virtual ~AutomationServer() = default;
  // Serves the part objects until the last one is released (Embedding, Automation).
  // Non-zero after serving.
  virtual int ServeObjects(platform::Station& station) = 0;
  virtual int Register(platform::Station& station) = 0;
  virtual int Unregister(platform::Station& station) = 0;
};
void SetAutomationServer(AutomationServer* server);

// The running flag and the close handler: a close request during a run is refused with
// "wm_close - still running!" and a beep.
int& RunningFlag();
void OnCloseRequest(void* station);

// Runs the program on the station. `args[0]` is the program's path on the station,
// the rest are its options. Returns the process exit status: 0 after a normal run, 1 when
// the run stopped (error, help, relaunch, another instance running).
int RunShell(platform::Station& station, std::vector<std::string> args,
             PartFactory partFactory = nullptr);

// Removes "-NAME" or "/NAME" (any case) from the arguments; non-zero when it was there.
int TakeSwitch(std::vector<std::string>& args, const char* name);

}  // namespace kvx
