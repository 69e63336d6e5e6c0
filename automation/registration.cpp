/*
 * Writes and removes the registry keys through which clients start the agent as an automation
 * server, and decides whether a registered server path is this agent. Both rest on
 * MakeNetworkPath, which turns a drive path into a UNC path through the connected disk resources
 * and hands a NetWare path to NetWareForm, which searches the global network for the server
 * holding the volume. Registration and IsAgentServerPath use the same conversion, so a path
 * written by one is recognised by the other while the connections stay the same. A resource budget
 * and a depth limit bound the network walks.
 */
#include "automation/registration.h"

#include "agent/command_options.h"
#include "automation/classes.h"
#include "framework/format.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx::automation {
namespace {

using platform::Hive;
using platform::NetResource;

constexpr uint32_t kEnumBuffer = 1600;
// Limit for growing the buffer; a resource that asks for more ends the enumeration as if it were
// complete.
constexpr uint32_t kMaxEnumBuffer = 64 * 1024;
constexpr size_t kMaxPath = 260;
constexpr int kMaxWalkDepth = 8;
// Counted over a whole recursive walk rather than per container, as the budget is passed down by
// reference.
constexpr int kMaxWalkResources = 4096;

// An empty value name addresses the key's default value, where COM looks for these entries.
void SetDefault(platform::Registry& reg, const std::string& path, const std::string& value) {
  platform::RegKey key;
  if (reg.CreateKey(Hive::ClassesRoot, path, key) == platform::ERROR_SUCCESS)
    platform::SetString(reg, key, "", value);
}

bool IsNetWareProvider(const std::string& provider) {
  const std::string upper = platform::crt::ToUpper(provider);
  return upper.find("NETWARE") != std::string::npos || upper.find("NOVELL") != std::string::npos;
}

// Calls `visit` with each resource of the enumeration, in batches of a buffer that starts at
// 1600 bytes and grows while the platform says the next one needs more. False when `visit`
// asked to stop.
template <typename Visit>
bool ForEachResource(platform::Network& net, uint32_t scope, uint32_t type,
                     const NetResource* container, int& budget, Visit visit) {
  std::unique_ptr<platform::NetEnumeration> e;
  // A container that cannot be opened counts as empty: true means only that the walk was not
  // stopped.
  if (net.WNetOpenEnum(scope, type, 0, container, e) != platform::ERROR_SUCCESS || !e)
    return true;
  uint32_t bufferSize = kEnumBuffer;
  std::vector<NetResource> batch;
  for (;;) {
    uint32_t needed = 0;
    const long result = e->Next(bufferSize, batch, needed);
    // The call is repeated only when the request exceeds the present buffer; without that test a
    // repeated ERROR_MORE_DATA could loop forever.
    if (result == platform::ERROR_MORE_DATA && needed > bufferSize && needed <= kMaxEnumBuffer) {
      bufferSize = needed;
      continue;
    }
    // The normal end of the enumeration comes through here as well as real errors.
    if (result != platform::ERROR_SUCCESS) return true;
    for (const NetResource& r : batch) {
      // Charged before the visit: starting from 4096, the 4097th resource is refused.
      if (--budget < 0) return false;
      if (!visit(r)) return false;
    }
  }
}

// The remote name of the first connected disk resource whose local name begins with `letter`.
std::optional<std::string> ConnectionOf(platform::Network& net, char letter) {
  // letter must be upper case, since only the local name is converted for the comparison.
  std::optional<std::string> remote;
  int budget = kMaxWalkResources;
  ForEachResource(net, platform::RESOURCE_CONNECTED, platform::RESOURCETYPE_DISK, nullptr, budget,
                  [&](const NetResource& r) {
                    if (r.localName.empty() ||
                        std::toupper(static_cast<unsigned char>(r.localName[0])) != letter)
                      return true;
                    remote = r.remoteName;
                    return false;
                  });
  return remote;
}

// A server of the NetWare provider's global network whose name and "_" begin the volume
// object name; the walk goes into domains, shares and networks.
std::optional<std::string> FindVolumeServer(platform::Network& net, const NetResource* container,
                                            const std::string& volumeObject, int depth,
                                            int& budget) {
  std::optional<std::string> server;
  // The first call has depth 0, so containers are opened at depths 0 to 8.
  if (depth > kMaxWalkDepth) return server;
  ForEachResource(net, platform::RESOURCE_GLOBALNET, platform::RESOURCETYPE_ANY, container, budget,
                  [&](const NetResource& r) {
                    // Only the top level is filtered by provider; what lies below an accepted root
                    // is taken as it is.
                    if (!container && !IsNetWareProvider(r.provider)) return true;
                    if (r.displayType == platform::RESOURCEDISPLAYTYPE_SERVER) {
                      std::string name = r.remoteName;
                      while (!name.empty() && name[0] == '\\') name.erase(0, 1);
                      // The underscore is part of the test: server FS1 fits FS1_SYS but not
                      // FS10_SYS.
                      const std::string prefix = platform::crt::ToUpper(name) + "_";
                      if (!name.empty() &&
                          platform::crt::ToUpper(volumeObject).rfind(prefix, 0) == 0) {
                        server = name;
                        return false;
                      }
                    }
                    if (r.displayType == platform::RESOURCEDISPLAYTYPE_DOMAIN ||
                        r.displayType == platform::RESOURCEDISPLAYTYPE_SHARE ||
                        r.displayType == platform::RESOURCEDISPLAYTYPE_NETWORK) {
                      // r lies in the batch of the enumeration still running at this level, so it
                      // stays valid as the container during the nested walk.
                      server = FindVolumeServer(net, &r, volumeObject, depth + 1, budget);
                      if (server) return false;
                    }
                    // The nested walk may have used up the shared budget, in which case this level
                    // stops too.
                    return budget > 0;
                  });
  return server;
}

// The NetWare form \\SERVER\VOLUME\REST of a UNC path, upper-cased.
int NetWareForm(platform::Network& net, bool haveInfo, const std::string& unc, std::string& out) {
  // unc must begin with two backslashes, which the split skips. out is changed only on success; a
  // missing share, a missing server or too long a result gives 0.
  std::vector<std::string> parts;
  size_t pos = 2;
  while (pos <= unc.size()) {
    size_t end = unc.find('\\', pos);
    if (end == std::string::npos) end = unc.size();
    parts.push_back(unc.substr(pos, end - pos));
    pos = end + 1;
  }
  std::string prefix = "\\";
  std::string shareName;
  size_t rest = 0;
  // Lengthens the prefix part by part, \\A and then \\A\B, until the platform calls it a share;
  // rest is then the first part behind it. Without haveInfo the loop does not run and the result
  // is 0.
  for (size_t i = 0; haveInfo && i < parts.size() && shareName.empty(); ++i) {
    prefix += "\\" + parts[i];
    NetResource info;
    std::string system;
    if (net.WNetGetResourceInformation(prefix, info, system) == platform::ERROR_SUCCESS &&
        info.displayType == platform::RESOURCEDISPLAYTYPE_SHARE) {
      shareName = info.remoteName.empty() ? prefix : info.remoteName;
      rest = i + 1;
    }
  }
  if (shareName.empty()) return 0;
  // Keeps what follows the last dot or equals sign: X.CN=FS1_SYS gives FS1_SYS.
  const size_t cut = shareName.find_last_of(".=");
  const std::string volumeObject = cut == std::string::npos ? shareName : shareName.substr(cut + 1);
  int budget = kMaxWalkResources;
  std::optional<std::string> server = FindVolumeServer(net, nullptr, volumeObject, 0, budget);
  if (!server) return 0;
  std::string tail;
  for (size_t i = rest; i < parts.size(); ++i) tail += (i > rest ? "\\" : "") + parts[i];
  // The server matched together with its underscore, so the offset size() + 1 stays within the
  // volume object. FS1_SYS on server FS1 with the tail BIN\A.EXE gives \\FS1\SYS\BIN\A.EXE.
  const std::string result = platform::crt::ToUpper(
      Format("\\\\%s\\%s\\%s", *server, volumeObject.substr(server->size() + 1), tail));
  if (result.size() >= kMaxPath) return 0;
  out = result;
  return 1;
}

}  // namespace

int MakeNetworkPath(platform::Station& station, const std::string& path, std::string& out,
                    bool showMessages) {
  // Cleared before path is read, so the two must be different strings. Each return of 0 leaves it
  // empty.
  out.clear();
  if (path.size() >= kMaxPath) return 0;
  platform::Network& net = station.network();
  std::string unc;
  if (path.rfind("\\\\", 0) == 0) {
    unc = path;
  } else {
    if (path.size() < 2 || path[1] != ':') return 0;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (letter < 'A' || letter > 'Z') return 0;
    std::optional<std::string> remote = ConnectionOf(net, letter);
    if (!remote || remote->empty()) return 0;
    // The steps below count on two leading backslashes, so a remote name without them gets them
    // here.
    if (remote->rfind("\\\\", 0) != 0) *remote = "\\\\" + *remote;
    // With F: connected to \\SRV\VOL, F:\X\A.EXE loses three characters and becomes
    // \\SRV\VOL\X\A.EXE; F:A.EXE has no separator to drop and loses two.
    const size_t behind = path.size() > 2 && path[2] == '\\' ? 3 : 2;
    unc = *remote + "\\" + path.substr(behind);
  }

  const size_t serverEnd = unc.find('\\', 2);
  const std::string server = platform::crt::ToUpper(unc.substr(0, serverEnd));
  // Needed only to learn whether the resource query can be used. A missing library does not stop
  // the conversion; it leaves haveInfo false.
  std::shared_ptr<platform::Library> mpr = station.libraries().LoadLibrary("MPR.DLL");
  if (!mpr && showMessages)
    station.ui().MessageBox("Unable to load MPR.DLL.", kAgentCaption,
                            platform::MB_OK | platform::MB_ICONSTOP);
  const bool haveInfo = mpr && mpr->HasExport("WNetGetResourceInformationA");
  // $NDS in the server part settles the question without a query; otherwise the provider of the
  // resource decides.
  bool netware = server.find("$NDS") != std::string::npos;
  if (!netware && haveInfo) {
    NetResource info;
    std::string system;
    netware = net.WNetGetResourceInformation(unc, info, system) == platform::ERROR_SUCCESS &&
              IsNetWareProvider(info.provider);
  }
  // There is no fallback to the plain UNC form: when NetWareForm fails, the result is 0.
  if (netware) return NetWareForm(net, haveInfo, unc, out);
  if (unc.size() >= kMaxPath) return 0;
  out = unc;
  return 1;
}

// The local path is compared first, which spares the network queries when it matches. Messages
// stay off, as List calls this for one class after another and would repeat the box.
bool IsAgentServerPath(platform::Station& station, std::string_view serverPath) {
  const std::string program = station.system().GetModuleFileName();
  if (platform::crt::EqualNoCase(serverPath, program)) return true;
  std::string network;
  return MakeNetworkPath(station, program, network, false) &&
         platform::crt::EqualNoCase(serverPath, network);
}

int RegisterAutomation(platform::Station& station) {
  platform::Registry& reg = station.registry();
  const std::string program = station.system().GetModuleFileName();
  std::string network;
  const std::string server = MakeNetworkPath(station, program, network, true) ? network : program;
  for (const AutomationClass& c : AutomationClasses()) {
    const std::string clsidKey = std::string("CLSID\\") + c.clsid;
    SetDefault(reg, std::string(c.progId) + "\\CLSID", c.clsid);
    SetDefault(reg, clsidKey, c.progId);
    SetDefault(reg, clsidKey + "\\ProgID", c.progId);
    SetDefault(reg, clsidKey + "\\InprocHandler32", "ole32.dll");
    // Both lines write the same value: the local path goes in first, and the network path, if
    // there is one, replaces it.
    SetDefault(reg, clsidKey + "\\LocalServer32", program);
    SetDefault(reg, clsidKey + "\\LocalServer32", server);
  }
  return 1;
}

int UnregisterAutomation(platform::Station& station) {
  platform::Registry& reg = station.registry();
  for (const AutomationClass& c : AutomationClasses()) {
    const std::string clsidKey = std::string("CLSID\\") + c.clsid;
    // Reused by the three opens; when all succeed it stands on the ProgID key, which the query
    // then reads.
    platform::RegKey key;
    if (reg.OpenKey(Hive::ClassesRoot, "CLSID", key) == platform::ERROR_SUCCESS &&
        reg.OpenKey(Hive::ClassesRoot, clsidKey, key) == platform::ERROR_SUCCESS &&
        reg.OpenKey(Hive::ClassesRoot, clsidKey + "\\ProgID", key) == platform::ERROR_SUCCESS) {
      std::optional<std::string> progId = platform::QueryString(reg, key, "", 261);
      // Only a ProgID key of this class: the value is registry data, and must not reach
      // another key (a path, or "CLSID" itself) that a deletion with subkeys would take.
      if (progId && !progId->empty() && progId->find('\\') == std::string::npos) {
        // The ProgID key goes only if its own CLSID value points back to this class, so one since
        // taken over by another class survives.
        std::optional<std::string> itsClass =
            platform::QueryString(reg, Hive::ClassesRoot, *progId + "\\CLSID", "", 261);
        if (itsClass && platform::crt::EqualNoCase(*itsClass, c.clsid))
          reg.DeleteKey(Hive::ClassesRoot, *progId);
      }
    }
    // Done even when no ProgID could be confirmed. It comes last because the ProgID is read from a
    // key below this one.
    reg.DeleteKey(Hive::ClassesRoot, clsidKey);
  }
  return 1;
}

}  // namespace kvx::automation
