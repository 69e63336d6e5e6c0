// The station check: the station loaded as the programs load it, with every refused line
// noted and left out so that the load goes on to the next fault, then whatever no reader
// took, and the file times.
#include <algorithm>
#include <cctype>

#include "platform/station.h"
#include "platform/station/confined_open.h"
#include "platform/station/file_times.h"
#include "platform/station/sim_core.h"

namespace platform {
namespace {

// Loads a station repeatedly to gather its faults in one run instead of stopping at the first.
// Each failed load names a line of station.ini, which is noted and dropped before the next try.
// Once a load succeeds, the marks left by the readers show which sections and keys nobody took,
// and under a fixed clock the file times are checked too. The findings on station.ini come first,
// in line order.
constexpr int kMaxLoads = 200;              // each load drops one refused line
constexpr size_t kMaxWalkedEntries = 1000000;

// "station.ini:12: text" into where and message; "registry.reg: text" has no line.
StationFinding Split(const std::string& error) {
  size_t colon = error.find(':');
  // Text without a colon names no place and is kept whole.
  if (colon == std::string::npos) return {"", error};
  size_t at = colon + 1;
  size_t digits = at;
  while (digits < error.size() && std::isdigit(static_cast<unsigned char>(error[digits]))) {
    ++digits;
  }
  // Digits belong to the place only when a second colon follows them: "a.ini:12: bad" splits after
  // 12, but "a.ini:12 bad" splits at the first colon and leaves "12 bad" as the text.
  size_t end = digits > at && digits < error.size() && error[digits] == ':' ? digits : colon;
  size_t text = end + 1;
  while (text < error.size() && error[text] == ' ') ++text;
  return {error.substr(0, end), error.substr(text)};
}

// The line of a "station.ini:12" place, 0 for any other.
int IniLine(const StationFinding& f) {
  constexpr std::string_view kIni = "station.ini:";
  if (f.where.compare(0, kIni.size(), kIni) != 0) return 0;
  return std::atoi(f.where.c_str() + kIni.size());
}

}  // namespace

std::vector<StationFinding> CheckStation(const std::string& directory,
                                         std::unique_ptr<Station>* loaded) {
  std::vector<StationFinding> found;
  std::vector<StationFinding> iniFound;  // station.ini's, sorted by line at the end
  // Cleared at the start, so that the early return below leaves the caller with null.
  if (loaded) loaded->reset();

  std::string dir = directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string iniPath = dir + "/station.ini";
  std::string text;
  const UniqueFd folder = OpenStationFolder(dir);
  if (!folder.valid() || ReadWholeFile(folder.get(), "station.ini", text) != 0) {
    return {{"station.ini", "not found in " + dir}};
  }

  IniFile ini;
  std::string error;
  std::vector<std::string> problems;
  ParseIni(text, iniPath, ini, error, &problems);
  for (const std::string& p : problems) iniFound.push_back(Split(p));

  std::unique_ptr<Station> station;
  const IniFile* taken = nullptr;
  // The limit ends the loop even if every load finds another bad line.
  for (int round = 0; round < kMaxLoads; ++round) {
    station = LoadParsedStation(dir, ini, error, &taken);
    if (station) break;
    StationFinding f = Split(error);
    const int line = IniLine(f);
    (line ? iniFound : found).push_back(f);
    // A fault outside station.ini has no line to drop, and a line that cannot be dropped would
    // only fail again, so both end the loop without a station.
    if (!line || !ini.DropLine(line)) break;
  }

  // The marks mean something only after a full load; after a failed one, keys whose readers never
  // ran would look unknown.
  if (station && taken) {
    for (const IniSection& section : taken->sections) {
      // An unknown section gets one finding, and its keys are not listed one by one.
      if (!section.asked) {
        iniFound.push_back({"station.ini:" + std::to_string(section.line),
                            "unknown section [" + section.name + "]"});
        continue;
      }
      for (size_t i = 0; i < section.entries.size(); ++i) {
        if (section.Accepted(i)) continue;
        iniFound.push_back({"station.ini:" + std::to_string(section.lines[i]),
                            "unknown key '" + section.entries[i].first + "' in [" +
                                section.name + "]"});
      }
    }
    if (!taken->Section("cpu")) {
      iniFound.push_back({"station.ini", "no [cpu] section: the host's processor stands in, "
                                         "so runs differ from host to host"});
    }
  }
  // Stable, so findings on the same line keep the order they were made in. Places without a line
  // count as 0 and come first.
  std::stable_sort(iniFound.begin(), iniFound.end(),
                   [](const StationFinding& a, const StationFinding& b) {
                     return IniLine(a) < IniLine(b);
                   });
  found.insert(found.begin(), iniFound.begin(), iniFound.end());

  if (station) {
    const int64_t now = station->clock().Time();
    std::shared_ptr<const FileTimePins> pins;
    // Runs only with a fixed time. A `now` line that was refused has been dropped from `ini` by
    // this point, so it counts as none.
    if (ini.Get("clock", "now") &&
        FileTimePins::Load(dir, now, station->clock().UtcOffsetMinutes(), pins, error)) {
      FileTimeReport times = CheckFileTimes(dir, pins.get(), now, kMaxWalkedEntries);
      for (const FileTimePins::Line* l : times.unusedLines) {
        found.push_back({"filetimes.lst:" + std::to_string(l->number),
                         "names nothing of the station: " + l->path});
      }
      // One finding stands for all such files: it names the first and gives the count.
      if (times.unpinned) {
        found.push_back({times.firstUnpinned,
                         "its time lies after the station clock and filetimes.lst pins none (" +
                             std::to_string(times.unpinned) +
                             (times.unpinned == 1 ? " file" : " files in all") +
                             "): its records would carry the time of the copy"});
      }
      if (times.cut) {
        found.push_back({"drives", "the file times were checked for the first " +
                                       std::to_string(kMaxWalkedEntries) + " entries only"});
      }
    }
  }
  // The station is handed over even when there are findings, since it was loaded without the
  // refused lines; it is null if no load succeeded.
  if (loaded) *loaded = std::move(station);
  return found;
}

}  // namespace platform
