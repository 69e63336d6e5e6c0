/*
 * Runs the Compaq machine queries by loading the library, calling one export and releasing the
 * library again, with nothing kept between calls. The functions that fetch text go through Query,
 * which clears the output, answers at once on Windows NT and otherwise hands the loaded library to
 * the caller's lambda. cpqIsCompaq and cpqWriteAssetTag take the same steps themselves, since they
 * have no output to clear. Load reports a failure as null, which its callers turn into 0.
 */
#include "detect/compaq.h"

#include <memory>

#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "platform/station.h"

namespace kvx {
namespace {

constexpr const char* kLibrary = "KSTHK32.DLL";

// The library with the export, or null after logging why not. The shared pointer is the
// loaded library; letting it go releases it.
std::shared_ptr<platform::CompaqLibrary> Load(platform::Station& station, const char* exportName,
                                              const char* loadFailed, const char* procFailed) {
  std::shared_ptr<platform::Library> lib = station.libraries().LoadLibrary(kLibrary);
  if (!lib) {
    LogMessage(loadFailed);
    return nullptr;
  }
  // The cast pointer shares ownership with lib, so the library stays loaded after lib goes out of
  // scope. A library of another type is logged like a missing export.
  auto cpq = std::dynamic_pointer_cast<platform::CompaqLibrary>(lib);
  if (!cpq || !cpq->HasExport(exportName)) {
    LogMessage(procFailed);
    return nullptr;
  }
  return cpq;
}

// ntResult is the fixed answer on Windows NT: 0 for the tag, serial and board queries, 1 for the
// machine name and monitor queries. A result of 1 can therefore come with an empty output.
template <typename Call>
int Query(platform::Station& station, std::string& out, int ntResult, const char* exportName,
          const char* procFailed, Call call) {
  // Clearing comes before the early returns, so no text from an earlier call survives them.
  out.clear();
  if (Hardware().IsWindowsNT) return ntResult;
  auto cpq = Load(station, exportName, "LoadLibrary failed", procFailed);
  if (!cpq) return 0;
  return call(*cpq);
}

}  // namespace

int cpqIsCompaq(platform::Station& station) {
  if (Hardware().IsWindowsNT) return 0;
  auto cpq = Load(station, "_cpqIsCompaq@0", "LoadLibrary failed (cpqIsCompaq)",
                  "GetProcAddr failed (cpqIsCompaq)");
  return cpq ? cpq->cpqIsCompaq() : 0;
}

int cpqGetAssetTag(platform::Station& station, std::string& tag) {
  return Query(station, tag, 0, "_cpqGetAssetTag@4", "GetProcAddr failed (cpqGetAssetTag)",
               [&](platform::CompaqLibrary& c) { return static_cast<int>(c.cpqGetAssetTag(tag)); });
}

int cpqGetSerialNum(platform::Station& station, std::string& serial) {
  return Query(station, serial, 0, "_cpqGetSerialNum@4", "GetProcAddr failed (cpqGetSerialNum)",
               [&](platform::CompaqLibrary& c) {
                 return static_cast<int>(c.cpqGetSerialNum(serial));
               });
}

int cpqGetBoardRev(platform::Station& station, std::string& revision) {
  return Query(station, revision, 0, "_cpqGetBoardRev@4", "GetProcAddr failed (cpqGetBoardRev)",
               [&](platform::CompaqLibrary& c) {
                 return static_cast<int>(c.cpqGetBoardRev(revision));
               });
}

int cpqGetMachineName(platform::Station& station, std::string& name) {
  return Query(station, name, 1, "_cpqGetMachineName@4",
               "GetProcAddr failed (cpqGetMachineName)",
               [&](platform::CompaqLibrary& c) { return c.cpqGetMachineName(name); });
}

int cpqGetMonitorInfo(platform::Station& station, std::string& serial, std::string& description) {
  // Query clears only the output passed to it, here serial, so description has to be emptied
  // before any early return.
  description.clear();
  return Query(station, serial, 1, "_cpqGetMonitorInfo@8",
               "GetProcAddr failed (cpqGetMonitorInfo)", [&](platform::CompaqLibrary& c) {
                 return c.cpqGetMonitorInfo(serial, description);
               });
}

int cpqWriteAssetTag(platform::Station& station, const std::string& tag) {
  if (Hardware().IsWindowsNT) return 1;
  auto cpq = Load(station, "_cpqWriteAssetTag@4", "LoadLibrary failed",
                  "GetProcAddr failed (cpqWriteAssetTag)");
  return cpq ? cpq->cpqWriteAssetTag(tag) : 0;
}

}  // namespace kvx
