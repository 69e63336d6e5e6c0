/*
 * Looks up a domain name under HKEY_LOCAL_MACHINE, choosing key and value by Windows family and by
 * whether the user's or the machine's domain is wanted. GetDomainName picks the routine from the
 * shared IsWindowsNT flag, so EstablishWindowsNT or the start-up scan has to run first; until then
 * the flag is 0 and the Windows 95 keys are read. Both routines go through ReadDomainValue and
 * turn its registry result into 1 or 0.
 */
#include "detect/domain_name.h"

#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "platform/station.h"

namespace kvx {
namespace {

constexpr uint32_t kDomainValueSize = 261;

// Reads a string value; the registry's result on failure.
long ReadDomainValue(platform::Station& station, const char* keyPath, const char* valueName,
                     std::string& out) {
  platform::Registry& reg = station.registry();
  platform::RegKey key;
  long rc = reg.OpenKey(platform::Hive::LocalMachine, keyPath, key);
  if (rc != platform::ERROR_SUCCESS) return rc;
  platform::RegData data;
  rc = reg.QueryValue(key, valueName, kDomainValueSize, data);
  if (rc != platform::ERROR_SUCCESS) return rc;
  // A value of another type is reported like a missing one, so the callers have a single failure
  // path and `out` keeps its old content.
  if (data.type != platform::REG_SZ && data.type != platform::REG_EXPAND_SZ) {
    return platform::ERROR_FILE_NOT_FOUND;
  }
  std::string text(data.data.begin(), data.data.end());
  // Stored strings usually include their terminator, which is cut off here. Without a NUL, find
  // gives npos and substr takes the whole text.
  out = text.substr(0, text.find('\0'));
  return platform::ERROR_SUCCESS;
}

}  // namespace

int GetDomainNameNT(platform::Station& station, std::string& out, int userDomain) {
  LogMessage("GetDomainNameNT entered");
  long rc = ReadDomainValue(station, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                            userDomain ? "DefaultDomainName" : "CachePrimaryDomain", out);
  if (rc != platform::ERROR_SUCCESS) {
    LogMessage("GetDomainNameNT: unable to get domain name (%d)", rc);
    return 0;
  }
  LogMessage("GetDomainNameNT: returning %s", out);
  return 1;
}

int GetDomainName95(platform::Station& station, std::string& out, int userDomain) {
  long rc;
  if (userDomain) {
    LogMessage("GetDomainName95 entered (user domain)");
    rc = ReadDomainValue(station, "System\\CurrentControlSet\\Services\\MSNP32\\NetworkProvider",
                         "AuthenticatingAgent", out);
  } else {
    LogMessage("GetDomainName95 entered (machine domain)");
    rc = ReadDomainValue(station, "System\\CurrentControlSet\\Services\\VxD\\VNETSUP",
                         "Workgroup", out);
  }
  if (rc != platform::ERROR_SUCCESS) {
    LogMessage("GetDomainName95: unable to get domain name (%d)", rc);
    return 0;
  }
  LogMessage("GetDomainName95: returning %s", out);
  return 1;
}

int GetDomainName(platform::Station& station, std::string& out, int userDomain) {
  if (Hardware().IsWindowsNT) return GetDomainNameNT(station, out, userDomain);
  return GetDomainName95(station, out, userDomain);
}

}  // namespace kvx
