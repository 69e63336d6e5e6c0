/*
 * Forwards each Compaq query to the export of the same name in KSDLL16.DLL. The library is
 * requested and its export checked on each call, so a missing library or function gives 0 instead
 * of a failed call.
 */
#include "win16/ksdll16.h"

#include <memory>

#include "platform/station.h"
#include "platform/win16_libraries.h"

namespace kvx::win16 {
namespace {

// The library when it exports `name`; null otherwise.
std::shared_ptr<platform::Ksdll16Library> Export(platform::Station& station, const char* name) {
  // The cast gives null for a missing library as well as for one of another type, so one test
  // covers both.
  auto lib = std::dynamic_pointer_cast<platform::Ksdll16Library>(
      station.libraries().LoadLibrary("KSDLL16.DLL"));
  return lib && lib->HasExport(name) ? lib : nullptr;
}

// Clears the output before looking for the export, so no old text survives when nothing answers. A
// result of 0 can therefore mean a missing export or the library's own status.
template <typename Call>
int Query(platform::Station& station, const char* name, std::string& out, Call call) {
  out.clear();
  auto lib = Export(station, name);
  return lib ? call(*lib) : 0;
}

}  // namespace

int CPQ16ISCOMPAQ(platform::Station& station) {
  auto lib = Export(station, "CPQ16ISCOMPAQ");
  return lib ? lib->CPQ16ISCOMPAQ() : 0;
}

int CPQ16GETASSETTAG(platform::Station& station, std::string& tag) {
  return Query(station, "CPQ16GETASSETTAG", tag, [&](auto& l) { return l.CPQ16GETASSETTAG(tag); });
}

int CPQ16GETSERIALNUM(platform::Station& station, std::string& serial) {
  return Query(station, "CPQ16GETSERIALNUM", serial,
               [&](auto& l) { return l.CPQ16GETSERIALNUM(serial); });
}

int CPQ16GETBOARDREV(platform::Station& station, std::string& revision) {
  return Query(station, "CPQ16GETBOARDREV", revision,
               [&](auto& l) { return l.CPQ16GETBOARDREV(revision); });
}

int CPQ16GETMACHINENAME(platform::Station& station, std::string& name) {
  return Query(station, "CPQ16GETMACHINENAME", name,
               [&](auto& l) { return l.CPQ16GETMACHINENAME(name); });
}

int CPQ16GETMONITORINFO(platform::Station& station, std::string& serial, std::string& description) {
  // Query clears only the one output it is given, so the second is cleared here.
  description.clear();
  return Query(station, "CPQ16GETMONITORINFO", serial,
               [&](auto& l) { return l.CPQ16GETMONITORINFO(serial, description); });
}

int CPQ16WRITEASSETTAG(platform::Station& station, const std::string& tag) {
  auto lib = Export(station, "CPQ16WRITEASSETTAG");
  // Reduces any non-zero status to 1.
  return lib && lib->CPQ16WRITEASSETTAG(tag) != 0 ? 1 : 0;
}

}  // namespace kvx::win16
