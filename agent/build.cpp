/*
 * Keeps the active build by pointer, so an installed one must outlive its use; FindBootDrive calls
 * its piece or falls back to GetBootDrive.
 */
#include "agent/build.h"

namespace kvx {

namespace {
const AgentBuild kAgent32;
const AgentBuild* g_build = &kAgent32;
}  // namespace

const AgentBuild& Build() { return *g_build; }

void SetAgentBuild(const AgentBuild* build) { g_build = build ? build : &kAgent32; }

int FindBootDrive(platform::Station& station, uint8_t& bootDrive) {
  if (Build().getBootDrive) return Build().getBootDrive(station, bootDrive);
  return GetBootDrive(station, bootDrive);
}

}  // namespace kvx
