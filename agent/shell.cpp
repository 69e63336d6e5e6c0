/*
 * Takes one start of the agent from its arguments to its exit status. RunShell looks for another
 * instance, lets the build refuse the operating system, prepares OLE and the log, and then either
 * hands an automation start to the plugged-in server or runs StartProcess under the running flag.
 * TakeSwitch removes the automation switches from args on the way, so later steps see only what is
 * left. SetAutomationServer has to be called before RunShell, which reads the pointer during the
 * start.
 */
#include "agent/shell.h"

#include "agent/build.h"
#include "agent/cfg_coord.h"
#include "agent/command_options.h"
#include "agent/relaunch.h"
#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {

namespace {

// Borrowed, not owned: nothing here deletes it, so the server must outlive RunShell.
AutomationServer* g_automation = nullptr;

constexpr const char* kOleInitFailed =
    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";

// Without an automation server the automation starts cannot be served.
int NoAutomation(platform::Station& station, const char* what) {
  station.ui().MessageBox(std::string("This agent has no automation server; ") + what +
                              " is not available.",
                          kAgentCaption, platform::MB_OK | platform::MB_ICONSTOP);
  return 1;
}

}  // namespace

void SetAutomationServer(AutomationServer* server) { g_automation = server; }

// Returns a reference to one static int, so the value RunShell sets is the one OnCloseRequest
// reads.
int& RunningFlag() {
  static int running = 0;
  return running;
}

void OnCloseRequest(void* context) {
  auto* station = static_cast<platform::Station*>(context);
  if (RunningFlag()) {
    LogMessage("wm_close - still running!");
    station->ui().Beep();
  }
}

// The Application menu while the window stays open: "help" and "about" show their dialogs.
void OnMenuCommand(void* context, std::string_view command) {
  auto* ui = static_cast<platform::Ui*>(context);
  const std::string upper = platform::crt::ToUpper(std::string(command));
  if (upper == "HELP")
    ShowHelpDialog(*ui);
  else if (upper == "ABOUT")
    ShowAboutDialog(*ui);
}

// Finds the name anywhere in an argument, provided '-' or '/' stands directly before it.
// "/UnregServer" therefore does not match "RegServer", because the character before it is 'n'.
// Index 0, the program path, is never searched.
int TakeSwitch(std::vector<std::string>& args, const char* name) {
  const std::string upperName = platform::crt::ToUpper(name);
  int found = 0;
  for (size_t i = 1; i < args.size();) {
    std::string upper = platform::crt::ToUpper(args[i]);
    size_t pos = std::string::npos;
    for (size_t p = upper.find(upperName); p != std::string::npos; p = upper.find(upperName, p + 1)) {
      if (p > 0 && (upper[p - 1] == '-' || upper[p - 1] == '/')) {
        pos = p - 1;
        break;
      }
    }
    if (pos == std::string::npos) {
      ++i;
      continue;
    }
    found = 1;
    // The extra 1 takes the '-' or '/' too: "/Q/RegServer" has pos 2, loses 10 characters and
    // leaves "/Q". The index stays put, so a repeated switch in the same argument is found on the
    // next pass.
    args[i].erase(pos, upperName.size() + 1);
    if (args[i].empty()) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return found;
}

int RunShell(platform::Station& station, std::vector<std::string> args, PartFactory partFactory) {
  platform::Ui& ui = station.ui();
  const AgentBuild& build = Build();
  // A start for automation clients opens no window, so it only looks for one. A build
  // without an automation server takes the switches as options like any other.
  const bool forObjects =
      build.automation && (TakeSwitch(args, "Embedding") | TakeSwitch(args, "Automation"));
  // The single | above makes both TakeSwitch calls run, so both switches leave args even when the
  // first was found.
  if (forObjects ? station.InstanceLocked(build.windowClass)
                 : !station.TryLockInstance(build.windowClass)) {
    ui.MessageBox("Another copy of the agent is already running on this station.", kAgentCaption,
                  platform::MB_OK | platform::MB_ICONINFORMATION);
    return 1;
  }
  // A build may refuse the operating system before anything is logged or touched.
  if (build.refuseStart) {
    const std::string refusal = build.refuseStart(station);
    if (!refusal.empty()) {
      ui.MessageBox(refusal, kAgentCaption, platform::MB_OK);
      return 1;
    }
  }
  // The log is not started yet, so a failure here shows only in the message box.
  if (build.automation && !station.objects().Initialize()) {
    ui.MessageBox(kOleInitFailed, kAgentCaption, platform::MB_OK | platform::MB_ICONSTOP);
    return 1;
  }

  DebugLog::Start(station, build.logName);
  EstablishWindowsNT(station);

  // The server's methods return non-zero on success while the exit status is 0 on success, hence
  // the inversion here and in the next two branches.
  if (forObjects) {
    if (!g_automation) return NoAutomation(station, "serving part objects");
    return g_automation->ServeObjects(station) ? 0 : 1;
  }
  // Tested before RegServer: with both switches given, the station is only unregistered.
  if (build.automation && TakeSwitch(args, "UnregServer")) {
    if (!g_automation) return NoAutomation(station, "UnregServer");
    return g_automation->Unregister(station) ? 0 : 1;
  }
  if (build.automation && TakeSwitch(args, "RegServer")) {
    if (!g_automation) return NoAutomation(station, "RegServer");
    return g_automation->Register(station) ? 0 : 1;
  }
  // Every normal start refreshes the registration.
  if (build.automation && g_automation) g_automation->Register(station);
  if (!ui.RegisterWindowClass(build.windowClass)) {
    ui.MessageBox("Class Registration Failed", kAgentCaption,
                  platform::MB_OK | platform::MB_ICONSTOP);
    return 1;
  }

  // The start message.
  if (args.size() <= 1) RelaunchedStart(station, args);
  RunningFlag() = 1;
  ui.SetCloseHandler(OnCloseRequest, &station);
  RunResult run;
  int result = StartProcess(station, ui, args, &run, partFactory);
  RunningFlag() = 0;
  ui.SetCloseHandler(nullptr, nullptr);

  // A stopped run exits with 1, except when it stopped after showing the help, which gives 0.
  if (!result) return run.helpShown ? 0 : 1;
  if (!run.closeWhenDone && !run.closePosted) {
    ui.SetMenuHandler(OnMenuCommand, &ui);
    ui.WaitForExit();
    ui.SetMenuHandler(nullptr, nullptr);
  }
  return 0;
}

}  // namespace kvx
