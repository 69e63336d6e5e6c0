/*
 * Decides where a run's inventory files go, names them, and moves each from a temporary name to
 * its final one. ChooseOutputDirectory fills coord.outputDirectory, from which GenerateFileName
 * builds a path; the header writers then make that path unique and start its temporary file.
 * PlaceDataFile renames the finished file, while DropDataFile deletes a failed one. The registry
 * key kLastFileKey carries state between runs: the last file of a kind, and the pending temporary
 * name that RemoveLeftoverFiles acts on.
 */
#include "agent/output.h"

#include "agent/build.h"
#include "agent/cfg_coord.h"
#include "agent/relaunch.h"
#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "framework/format.h"
#include "framework/inventory_file.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {

namespace {

// The station has no processes of its own; a fixed id keeps the temporary names stable.
constexpr uint32_t kAgentProcessId = 1027;
constexpr int kTempNameAttempts = 26;
// A generated name is tried this often before the header write gives up.
constexpr int kUniqueNameAttempts = 1000;
// Paths hold at most 259 characters and their terminator.
constexpr size_t kMaxPath = 260;

// An empty string comes back as a lone backslash, the current drive's root, so GenerateFileName
// has to replace an empty output directory before calling this.
std::string WithBackslash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

std::string LastComponent(const std::string& dir) {
  size_t slash = dir.find_last_of('\\');
  return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

// Standalone is tested first, so a standalone server still gets S. IsDataFileOfKind accepts
// exactly these three letters; a new one must be added there too, or DeleteLastFile will refuse
// the files that carry it.
char StationLetter(CfgCoord& coord) {
  if (coord.standalone) return 'S';
  if (Build().serverLetter && (coord.options.fileServer || IsWindowsNTServer(coord.station)))
    return 'M';
  return 'N';
}

// Makes a generated character safe in a file name.
char NameCharacter(int v) {
  while (v >= 128) v /= 2;
  // The value is now 0 to 127, and those below 33 are control characters and the blank. For
  // example 900 is halved to 112, 'p', and stays, while 10 becomes 43, '+', which the switch turns
  // into 'S'.
  if (v < 33) v += 33;
  // Wildcards, separators and other characters with a special meaning in paths are swapped for
  // plain ones. Different values can therefore give the same character, so uniqueness rests on
  // MakeUniqueFileName, not on this mapping.
  switch (v) {
    case '*': return '0';
    case ',': return '-';
    case '.': return '0';
    case '/': return '0';
    case ':': return '@';
    case '>': return 'D';
    case '<': return 'j';
    case '?': return 'E';
    case '[': return 'a';
    case '\\': return 'b';
    case ']': return 'c';
    case '|': return '~';
    case '=': return 'y';
    case '"': return 'K';
    case '+': return 'S';
    default: return static_cast<char>(v);
  }
}

// `path` keeps the final name, while the header goes into the temporary name that BeginDataFile
// returns. When no free name is found, nothing has been recorded as pending or written.
int WriteHeader(CfgCoord& coord, std::string& path, int kind, uint64_t mask) {
  if (!MakeUniqueFileName(coord, path, kind)) return 0;
  return WriteFileHeader(coord.station.files(), BeginDataFile(coord, path), coord.stationId, mask);
}

// The two letters after the station letter in the extension of a last-file kind's files.
const char* KindCode(const char* lastFileKind) {
  // The codes must match those GenerateFileName puts into the extension. A kind not listed yields
  // null, and IsDataFileOfKind then rejects every path.
  static const std::pair<const char*, const char*> kCodes[] = {
      {kLastHardware, "HW"}, {kLastSoftware, "SW"}, {kLastSysFile, "SF"}};
  for (const auto& [kind, code] : kCodes) {
    if (platform::crt::CompareNoCase(kind, lastFileKind) == 0) return code;
  }
  return nullptr;
}

// The extension of `path`, "" when its last component has none of three letters.
std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("\\/:");
  // In C:\OUT.DIR\FILE the last dot precedes the last slash and belongs to a directory. The size
  // test wants the dot and exactly three characters after it, which the callers rely on when they
  // index the result.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      path.size() - dot != 4) {
    return "";
  }
  return platform::crt::ToUpper(path.substr(dot + 1));
}

// A data file of the kind: its extension is a station letter and the kind's code.
bool IsDataFileOfKind(const std::string& path, const char* code) {
  const std::string ext = Extension(path);
  // The null test on `code` must come first, since the comparison at the end reads through it.
  return code && !ext.empty() && (ext[0] == 'N' || ext[0] == 'M' || ext[0] == 'S') &&
         ext.compare(1, 2, code) == 0;
}

// Limits what RemoveLeftoverFiles may delete: the pending name comes from the registry, so it has
// to look like a name TemporaryFileName produces from a generated path.
bool IsTemporaryDataFile(const std::string& path) {
  const std::string ext = Extension(path);
  return !ext.empty() && ext[0] == '$' &&
         (ext == "$HW" || ext == "$SW" || ext == "$SF" || ext == "$DH");
}

// A registry failure is not reported. The data file is still written, but a killed run's file
// would then go unnoticed by the next run.
void SetPending(platform::Station& station, const std::string& temporary) {
  platform::RegKey key;
  if (station.registry().CreateKey(platform::Hive::LocalMachine, kLastFileKey, key) ==
      platform::ERROR_SUCCESS) {
    platform::SetString(station.registry(), key, kPendingFile, temporary);
  }
}

// Opens the key instead of creating it, so clearing leaves no empty key behind on a station that
// never had one.
void ClearPending(platform::Station& station) {
  platform::RegKey key;
  if (station.registry().OpenKey(platform::Hive::LocalMachine, kLastFileKey, key) ==
      platform::ERROR_SUCCESS) {
    station.registry().DeleteValue(key, kPendingFile);
  }
}

// Domain SALES and computer PC7 give \\SALES\PC7; without a domain the bare computer name is used.
std::string SystemName(CfgCoord& coord) {
  if (coord.domainName.empty()) return coord.computerName;
  return Format("\\\\%s\\%s", coord.domainName, coord.computerName);
}

}  // namespace

int HaveRights(platform::Station& station, const std::string& directory) {
  platform::Files& files = station.files();
  const std::string templ = WithBackslash(directory) + "$XXXXXX";
  std::string name;
  bool free = false;
  // Stops at the first name that is not in use, so the probe never overwrites or deletes somebody
  // else's file.
  for (int attempt = 0; attempt < kTempNameAttempts && !free; ++attempt) {
    name = platform::crt::mktemp(templ, kAgentProcessId, attempt);
    free = !platform::FileExists(files, name);
  }
  LogMessage("HaveRights: attempting to create %s", name);
  // With every temporary name taken there is no file of our own to try (and none to delete).
  auto stream = free ? files.Open(name, "wb") : nullptr;
  if (!stream) {
    LogMessage("unable to create file (no rights)");
    return 0;
  }
  static const char kText[] = "Norvalle";
  // Creating the file is not enough: the bytes must also be accepted, so a short write counts as
  // no rights. The terminator is left out of the count.
  const bool written = stream->Write(kText, 1, sizeof kText - 1) == sizeof kText - 1;
  stream->Close();
  // A failed deletion is only logged and does not change the answer, which depends on the write
  // alone.
  if (!files.DeleteFile(name)) {
    LogMessage("HaveRights: error (%d) deleting temp file", files.GetLastError());
  }
  LogMessage("HaveRights: %s", written ? "YES" : "NO");
  return written ? 1 : 0;
}

std::string InboxDirectory(const std::string& programDirectory) {
  std::string dir = programDirectory;
  // The comparison sees only the text after the last backslash, so the program directory must come
  // without a trailing one for the NT folder to be recognised.
  if (platform::crt::CompareNoCase(LastComponent(programDirectory), "NT") == 0) dir += "\\..";
  return dir + "\\..\\INBOX";
}

int ChooseOutputDirectory(CfgCoord& coord) {
  platform::Files& files = coord.station.files();
  const std::string programDir = coord.ProgramDirectory();
  if (coord.standalone) {
    coord.outputDirectory = coord.options.standaloneDir;
  } else {
    const std::string dir =
        coord.IsOnDemand() ? programDir + "\\..\\ONDEMAND" : InboxDirectory(programDir);
    // The misspelt text is the log's own, as support tools search for it.
    LogMessage("checking acces to inbox path '%s' (exepath is '%s')", dir, programDir);
    // A missing inbox or on-demand directory is no error here. The empty string stands for the
    // program directory, both in the rights check below and in GenerateFileName.
    coord.outputDirectory = platform::DirectoryExists(files, dir) ? dir : std::string();
  }

  std::string& out = coord.outputDirectory;
  bool trailing = false;
  if (out.size() > 3 && out.back() == '\\') {
    out.pop_back();
    trailing = true;
  } else if (!out.empty() && out.size() <= 3 && out.back() != '\\') {
    // A drive letter alone or a drive such as F: names the drive's root.
    if (out.size() == 1) out += ':';
    out += '\\';
  }

  // A failed check ends the run, and its message names the directory as it was checked.
  int error = 0;
  if (coord.options.showMode != kShowViewOnly) {
    if (!out.empty() && !platform::DirectoryExists(files, out)) {
      error = kStartNoOutputPath;
    } else {
      const std::string check = out.empty() ? programDir : out;
      LogMessage("checking rights for path '%s'", check);
      if (!HaveRights(coord.station, check)) error = kStartNoRights;
    }
  }
  // The backslash taken off above is restored only on success, so that a failure message shows the
  // directory as checked.
  if (trailing && !error) out += '\\';
  return error;
}

int IsWindowsNTServer(platform::Station& station) {
  if (!Hardware().IsWindowsNT) return 0;
  auto type = platform::QueryString(station.registry(), platform::Hive::LocalMachine,
                                    "System\\CurrentControlSet\\Control\\ProductOptions",
                                    "ProductType", 128);
  // A missing value counts as no server, which gives the station the letter N unless another rule
  // in StationLetter applies.
  if (!type) return 0;
  return platform::crt::CompareNoCase(*type, "ServerNT") == 0 ||
                 platform::crt::CompareNoCase(*type, "LanManNT") == 0
             ? 1
             : 0;
}

// Builds a path only and creates nothing; the name may already be in use until MakeUniqueFileName
// has looked. On-demand runs use the given name, so their path is the same each time apart from
// the extension.
int GenerateFileName(CfgCoord& coord, std::string& path, int kind, bool seed) {
  path = WithBackslash(coord.outputDirectory.empty() ? coord.ProgramDirectory()
                                                     : coord.outputDirectory);
  if (coord.IsOnDemand()) {
    path += coord.options.onDemandName;
  } else {
    const int64_t now = coord.station.clock().Time();
    // A station id shorter than twelve characters leaves zeros here, which simply add nothing to
    // the sums below.
    uint8_t c[12] = {};
    for (size_t i = 0; i < 12 && i < coord.stationId.size(); ++i) {
      c[i] = static_cast<uint8_t>(coord.stationId[i]);
    }
    // Only the leading six digits are used. Present-day times have eight, so these change just
    // once in 256 seconds, and the variety between nearby calls comes from the generator.
    const std::string hex = Format("%x", static_cast<uint32_t>(now));
    uint8_t h[6] = {};
    for (size_t i = 0; i < 6 && i < hex.size(); ++i) h[i] = static_cast<uint8_t>(hex[i]);
    if (seed) platform::crt::srand(static_cast<uint32_t>(now));
    int v[6];
    // Each character mixes one draw with two station id characters and one time digit. With a
    // shifted draw of 20 and the characters '1', '5' and 'A' the sum is 187, tripled 561, which
    // NameCharacter halves to 70, 'F'.
    for (int i = 0; i < 6; ++i) v[i] = ((platform::crt::rand() >> 8) + c[i + 6] + h[i] + c[i]) * 3;
    path += "PL";
    for (int i = 0; i < 6; ++i) path += NameCharacter(v[i]);
  }
  static const char* const kKinds[] = {"HW", "SW", "SF", "DH"};
  path += '.';
  path += StationLetter(coord);
  // Indexed by FileKind, so the order must follow that enum; a kind outside it is named as
  // hardware.
  path += kKinds[kind >= 0 && kind <= 3 ? kind : 0];
  return path.size() < kMaxPath ? 1 : 0;
}

void DeleteLastFile(platform::Station& station, const char* kind, const std::string& keep) {
  platform::Registry& reg = station.registry();
  platform::RegKey key;
  if (reg.OpenKey(platform::Hive::LocalMachine, kLastFileKey, key) != platform::ERROR_SUCCESS) {
    return;
  }
  auto last = platform::QueryString(reg, key, kind, 512);
  if (!last || last->empty()) return;
  // An on-demand run reuses its name, so the registry may name the very file just put in place.
  // The comparison ignores case, and an empty `keep` spares nothing.
  if (!keep.empty() && platform::crt::CompareNoCase(*last, keep) == 0) return;
  // The value is the station's to change: only a data file of the kind is ever deleted.
  if (!IsDataFileOfKind(*last, KindCode(kind))) {
    LogMessage("not deleting last file: '%s' is no %s data file", *last, kind);
    return;
  }
  platform::Files& files = station.files();
  if (!files.DeleteFile(*last)) {
    LogMessage("unable to delete last file: '%s' (dos error %d)\n", *last, files.GetLastError());
  }
}

void SaveLastFile(platform::Station& station, const char* kind, const std::string& path) {
  platform::Registry& reg = station.registry();
  platform::RegKey key;
  if (reg.CreateKey(platform::Hive::LocalMachine, kLastFileKey, key) != platform::ERROR_SUCCESS) {
    return;
  }
  platform::SetString(reg, key, kind, path);
}

std::string TemporaryFileName(const std::string& path) {
  std::string temporary = path;
  // Extension guarantees a dot and three characters, so size minus 3 is the station letter:
  // PLabcdef.NHW becomes PLabcdef.$HW. Without such an extension the path comes back unchanged.
  if (!Extension(path).empty()) temporary[path.size() - 3] = '$';
  return temporary;
}

std::string BeginDataFile(CfgCoord& coord, const std::string& path) {
  const std::string temporary = TemporaryFileName(path);
  // Recorded before the file exists, so there is no moment at which a killed run could leave a
  // file that the registry does not name.
  SetPending(coord.station, temporary);
  platform::Files& files = coord.station.files();
  if (platform::FileExists(files, temporary)) files.DeleteFile(temporary);
  return temporary;
}

int PlaceDataFile(CfgCoord& coord, const std::string& path, const char* lastFileKind) {
  platform::Files& files = coord.station.files();
  const std::string temporary = TemporaryFileName(path);
  // On failure the pending entry stays, so the temporary file can still be removed by DropDataFile
  // or by the next run.
  if (!files.MoveFileEx(temporary, path, platform::MOVEFILE_REPLACE_EXISTING)) {
    LogMessage("unable to rename '%s' to '%s' (dos error %d)", temporary, path,
               files.GetLastError());
    return 0;
  }
  ClearPending(coord.station);
  if (lastFileKind) {
    // The previous file of the kind goes only now that its successor is complete.
    if (!coord.options.incremental) DeleteLastFile(coord.station, lastFileKind, path);
    SaveLastFile(coord.station, lastFileKind, path);
  }
  return 1;
}

void DropDataFile(CfgCoord& coord, const std::string& path) {
  platform::Files& files = coord.station.files();
  const std::string temporary = TemporaryFileName(path);
  if (platform::FileExists(files, temporary)) files.DeleteFile(temporary);
  ClearPending(coord.station);
}

void RemoveLeftoverFiles(platform::Station& station) {
  platform::RegKey key;
  if (station.registry().OpenKey(platform::Hive::LocalMachine, kLastFileKey, key) !=
      platform::ERROR_SUCCESS) {
    return;
  }
  const auto pending = platform::QueryString(station.registry(), key, kPendingFile, 512);
  if (!pending) return;
  platform::Files& files = station.files();
  if (!IsTemporaryDataFile(*pending)) {
    LogMessage("not removing '%s': no temporary data file", *pending);
  } else if (platform::FileExists(files, *pending)) {
    LogMessage("removing the unfinished data file '%s'", *pending);
    files.DeleteFile(*pending);
  }
  // Cleared even when the name was refused, so a foreign value is logged once and not again at
  // each start.
  ClearPending(station);
}

int MakeUniqueFileName(CfgCoord& coord, std::string& path, int kind) {
  platform::Files& files = coord.station.files();
  // An existing on-demand file is left for PlaceDataFile to replace, and BeginDataFile removes its
  // leftover temporary file.
  if (coord.IsOnDemand()) return 1;
  int attempts = 0;
  bool reseed = true;
  // The temporary name is tested as well, because another run may be writing a file whose final
  // name does not exist yet.
  while (platform::FileExists(files, path) ||
         platform::FileExists(files, TemporaryFileName(path))) {
    if (++attempts > kUniqueNameAttempts) {
      path.clear();
      return 0;
    }
    std::string previous = path;
    GenerateFileName(coord, path, kind, reseed);
    // Within one second the seed repeats the name; draw on from the generator instead.
    if (path == previous) {
      // Seeding again in the same second would restart the same sequence, so from here on every
      // retry continues the generator.
      reseed = false;
      GenerateFileName(coord, path, kind, false);
    }
  }
  return 1;
}

int WriteHardwareHeader(CfgCoord& coord, std::string& path) {
  return WriteHeader(coord, path, kHardwareFile, coord.collectMask);
}

int WriteDMIHardwareHeader(CfgCoord& coord, std::string& path) {
  return WriteHeader(coord, path, kDmiHardwareFile, kDmiCollectMask);
}

int WriteUserName(CfgCoord& coord, const std::string& path) {
  InventoryFile file(coord.station.files(), path);
  if (!file.Open()) {
    LogMessage("WriteUserName: Error opening file %s", path);
    return 0;
  }
  std::string user;
  bool haveUser = true;
  const AgentBuild& build = Build();
  // The first source that applies wins: the computer name for a file server in builds that ask for
  // it, then a name already known, then the build's own lookup or xGetUserName.
  if (build.fileServerUser && coord.options.fileServer) {
    user = coord.computerName;
  } else if (!coord.userName.empty()) {
    user = coord.userName;
  } else if (!(build.userName ? build.userName(coord.station, user, coord.userNamePriority)
                              : xGetUserName(coord.station, user, coord.userNamePriority))) {
    LogMessage("WriteUserName: unable to get user name");
    // The lookup can fail and still leave the text "unknown" in `user`; this flag keeps it out of
    // the file. A missing user name does not fail the step.
    haveUser = false;
  }
  if (user.empty()) haveUser = false;  // an empty name is no name
  // A record that did not reach the disk fails the step, so the run removes the file.
  int ok = 1;
  if (haveUser) {
    LogMessage("WriteUserName: writing username '%s' to file %s", user, path);
    ok &= file.PutValue(0, 1, 5, user) ? 1 : 0;
  }
  // Results are gathered with &= so that the remaining records and the close are still attempted
  // after a failed write.
  ok &= file.PutValue(0, 1, 9, coord.computerName) ? 1 : 0;
  ok &= file.PutValue(0, 1, 10, SystemName(coord)) ? 1 : 0;
  ok &= file.Close() ? 1 : 0;
  return ok;
}

int WriteStationInfo(CfgCoord& coord, const std::string& path) {
  InventoryFile file(coord.station.files(), path);
  if (!file.Open()) {
    LogMessage("WriteStationInfo: Error opening file %s", path);
    return 0;
  }
  int ok = 1;
  // Empty fields are skipped and leave no record, while the computer and system names below are
  // written in any case.
  if (!coord.location.empty()) ok &= file.PutValue(0, 1, 1, coord.location) ? 1 : 0;
  if (!coord.userName.empty()) ok &= file.PutValue(0, 1, 2, coord.userName) ? 1 : 0;
  if (!coord.department.empty()) ok &= file.PutValue(0, 1, 3, coord.department) ? 1 : 0;
  if (!coord.assetTag.empty()) ok &= file.PutValue(0, 1, 4, coord.assetTag) ? 1 : 0;
  ok &= file.PutValue(0, 1, 9, coord.computerName) ? 1 : 0;
  ok &= file.PutValue(0, 1, 10, SystemName(coord)) ? 1 : 0;
  ok &= file.Close() ? 1 : 0;
  return ok;
}

}  // namespace kvx
