/*
 * Runs the agent as an object server and connects the shell's automation calls to serving,
 * registering and unregistering. Serving scans the hardware registry first, since creating an
 * object may run a detector at once, then registers a factory per class and stays in RunServer
 * until that returns.
 */
#include "automation/automation_server.h"

#include "agent/command_options.h"
#include "automation/classes.h"
#include "automation/registration.h"
#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "platform/station.h"

namespace kvx::automation {
namespace {

class AgentServer : public AutomationServer {
 public:
  int ServeObjects(platform::Station& station) override {
    return ServeAutomationObjects(station);
  }
  int Register(platform::Station& station) override { return RegisterAutomation(station); }
  int Unregister(platform::Station& station) override { return UnregisterAutomation(station); }
};

}  // namespace

AutomationServer& AgentAutomationServer() {
  static AgentServer server;
  return server;
}

int ServeAutomationObjects(platform::Station& station, PartFactory factory) {
  platform::ObjectServices& objects = station.objects();
  // The detectors read the device and IRQ tables, as in a collection.
  HardwareRegistryScan(station);
  std::vector<uint32_t> cookies;
  for (const AutomationClass& c : AutomationClasses()) {
    uint32_t cookie = 0;
    // Only a successful registration leaves a cookie. A class that fails is passed over and the
    // others are still served.
    if (platform::Succeeded(objects.RegisterClassObject(
            ClassId(c), MakeClassFactory(c, station, factory), platform::REGCLS_MULTIPLEUSE,
            cookie)))
      cookies.push_back(cookie);
  }
  LogMessage("Serving automation objects");
  std::string error;
  const int served = objects.RunServer(error);
  // Revoked whether or not serving succeeded, and before the message box, so no class stays
  // registered while the box waits for an answer.
  for (uint32_t cookie : cookies) objects.RevokeClassObject(cookie);
  if (!served) {
    LogMessage("Automation server failed: %s", error);
    station.ui().MessageBox(error, kAgentCaption, platform::MB_OK | platform::MB_ICONSTOP);
    return 0;
  }
  LogMessage("Automation server ending");
  return 1;
}

}  // namespace kvx::automation
