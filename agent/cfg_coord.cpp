/*
 * Carries one run of the agent from its command line to the written station identity. StartProcess
 * builds a CfgCoord, whose Start loads options, configuration and identity and works out what is
 * due; category questions, hardware, software and system files follow in that order. Outside
 * view-only runs a data file is built under a temporary name and takes its own name only when
 * complete. The steps share the CfgCoord: Start sets the due flags, the collection steps set the
 * failed flags and categoriesWritten, and WriteStationIdFile reads them last to decide what counts
 * as collected.
 */
#include "agent/cfg_coord.h"

#include "agent/build.h"
#include "agent/categories.h"
#include "agent/output.h"
#include "agent/relaunch.h"
#include "agent/schedule.h"
#include "detect/compaq.h"
#include "detect/hardware_registry.h"
#include "detect/part_factory.h"
#include "framework/debug_log.h"
#include "framework/format.h"
#include "framework/report.h"
#include "platform/station.h"
#include "softscan/software_scan.h"
#include "softscan/system_files.h"

namespace kvx {

namespace {

// While this is null CollectHardware creates no DMI inventory and skips the DMI steps.
DmiInventoryFactory g_dmiFactory = nullptr;

constexpr size_t kComputerNameSize = 64;
// A longer domain name is cut to this length in Start, not refused.
constexpr size_t kDomainNameMax = 63;

// A progress text: shown only when the window is shown or in a view-only run.
void Show(CfgCoord& coord, ReportSink& sink, const std::string& text) {
  if (coord.Shows()) sink.AddText(text);
}

// Fails a writing step: the unfinished file goes (the file of its name, if any, stays), the
// user hears why.
int FailWrite(CfgCoord& coord, const std::string& path, const char* message) {
  // An empty path means that no file was begun. The result is 0 in every case, so a caller can
  // return this call directly.
  if (!path.empty()) DropDataFile(coord, path);
  RunMessage(coord.station.ui(), message);
  return 0;
}

std::string StartErrorMessage(const CfgCoord& coord) {
  switch (coord.errorCode) {
    case kStartConfigError:
      return "Error reading config file";
    case kStartCommandLineError:
      return "Error reading command line.\n\nType KESTA32 /? for help.";
    case kStartIdentityError:
      return "Error reading kesta.id";
    case kStartNoOutputPath:
      return Format("Output path %s does not exist", coord.outputDirectory);
    case kStartNoRights:
      // An empty output directory stands for the program's own directory, so that one is named in
      // the message.
      return Format("Insufficient rights to write to %s", coord.outputDirectory.empty()
                                                              ? coord.ProgramDirectory()
                                                              : coord.outputDirectory);
    case kStartNoNetwork:
      return "/U switch not found and network connection not detected.\nThe /U switch is "
             "required when a station is not connected to a network.\n";
    case kStartNoUserName:
      return "Unable to determine logged on username.\nThe /U switch is required when a "
             "station is not connected to a network.\n";
    // Codes without a case of their own, kStartNoProgram among them, get this text.
    default:
      return "Unknown error";
  }
}

// Names the data file of a kind: a name that neither a file nor a temporary file has. It
// becomes the latest of its kind, and the previous one goes (unless /INC), only once it is
// complete (PlaceDataFile). Not in view-only runs, which write nothing.
int NameDataFile(CfgCoord& coord, std::string& path, int kind) {
  if (!GenerateFileName(coord, path, kind)) return 0;
  if (coord.showMode == kShowViewOnly) return 1;
  return MakeUniqueFileName(coord, path, kind);
}

// The header and the user-name records that open every hardware and DMI hardware file, in
// its temporary file. The header writer may give the file another name when the first one
// is taken.
int WriteFileStart(CfgCoord& coord, std::string& path, bool dmi) {
  LogMessage(dmi ? "About to WriteDMIHardwareHeader..." : "About to WriteHardwareHeader...");
  if (!(dmi ? WriteDMIHardwareHeader(coord, path) : WriteHardwareHeader(coord, path))) {
    return FailWrite(coord, path, "Error writing hardware data file header");
  }
  LogMessage("About to WriteUserName()...");
  // The temporary name is worked out only now, because the header writer may have changed path.
  // Callers must do the same after this function returns, or they would append to a file of the
  // earlier name.
  if (!WriteUserName(coord, TemporaryFileName(path))) {
    return FailWrite(coord, path, "Error writing user name to hardware data file header");
  }
  return 1;
}

// The last step of a data file: it takes its name, or the collection fails.
int FinishDataFile(CfgCoord& coord, const std::string& path, const char* lastFileKind) {
  if (!PlaceDataFile(coord, path, lastFileKind)) {
    return FailWrite(coord, path, "Error writing data file");
  }
  return 1;
}

// The file of a run that collects no hardware: header, user name, the station records when
// given and the category records when due. Answers asked in this run have no other file to go
// to, and their revision is saved at the end of the run, so they are written here too.
int WriteInfoOnly(CfgCoord& coord, bool stationInfo) {
  LogMessage(stationInfo ? "Need to write station info only..." : "Need to write custom info only...");
  LogMessage("About to generate filename...");
  std::string path;
  // The header writer settles a name that is taken, so the plain generated name is enough here. On
  // failure there is no file yet, hence the empty path to FailWrite.
  if (!GenerateFileName(coord, path, kHardwareFile)) {
    return FailWrite(coord, "", "Error generating Filename");
  }
  LogMessage("Hardware filename is %s", path);
  if (!WriteFileStart(coord, path, false)) return 0;
  if (stationInfo) {
    LogMessage("About to WriteStationInfo...");
    if (!WriteStationInfo(coord, TemporaryFileName(path))) {
      return FailWrite(coord, path, "Error writing station info to hardware data file");
    }
  }
  if (coord.categoriesDue) {
    LogMessage("About to WriteCustomInfo...");
    if (!WriteCustomData(coord.station.files(), TemporaryFileName(path), coord.config)) {
      return FailWrite(coord, path, "Error writing station info to hardware data file");
    }
  }
  if (!FinishDataFile(coord, path, nullptr)) return 0;
  // Set only after the file has its name: WriteStationIdFile saves the answered revisions on the
  // strength of this flag, and answers lost with a failed file must be asked again.
  coord.categoriesWritten = coord.categoriesDue;
  return 1;
}

}  // namespace

// The factory is read when CollectHardware runs, so it must be installed before that.
void SetDmiInventoryFactory(DmiInventoryFactory factory) { g_dmiFactory = factory; }

void RunMessage(platform::Ui& ui, const std::string& text) {
  // A silent run gets no message box, so nothing waits for a user; callers still report the
  // failure through their result.
  if (SilentFlag()) return;
  ui.MessageBox(text, kAgentCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// The part factory is the argument if given, else the build's, else MakeHardwarePart. The build is
// consulted here, once, so SetAgentBuild must be called before the object is made.
CfgCoord::CfgCoord(platform::Station& st, PartFactory factory, NicLookup nicLookup)
    : station(st),
      identity(st, nicLookup),
      partFactory(factory               ? factory
                  : Build().partFactory ? Build().partFactory
                                        : MakeHardwarePart) {}

// Works on programPath, so it is empty until Start has set that. The backslash is left off:
// C:\AGENT\A.EXE gives C:\AGENT, and C:\A.EXE gives C: alone. Code that appends a file name must
// add the separator.
std::string CfgCoord::ProgramDirectory() const {
  size_t slash = programPath.find_last_of('\\');
  return slash == std::string::npos ? std::string() : programPath.substr(0, slash);
}

void CfgCoord::AddStartupNote(std::string note) {
  if (startupNotes.size() >= kMaxStartupNotes) return;
  // The newline goes before the length check, so a note of exactly kStartupNoteMax characters plus
  // a newline loses only the newline. One newline is removed, not a run of them.
  if (!note.empty() && note.back() == '\n') note.pop_back();
  if (note.size() > kStartupNoteMax) note.resize(kStartupNoteMax);
  startupNotes.push_back(std::move(note));
}

int CfgCoord::ProcessDetectList() {
  detectList = std::make_unique<DetectList>();
  // The kvx:: is needed: inside the class the plain name finds this member, which takes no
  // arguments, and not the free function that fills the list.
  return kvx::ProcessDetectList(MakeCategorySelection(options, config), *detectList,
                                collectMask);
}

// Prepares the run and returns 1, or returns 0 with errorCode set for StartErrorMessage. The order
// matters: the command line gives the file server for the configuration, both decide how the
// station id is formed, and the schedule needs all of them. No data file is written here.
int CfgCoord::Start(const std::vector<std::string>& args) {
  platform::Files& files = station.files();
  programPath = station.system().GetModuleFileName();
  LogMessage("GetExePath: checking for '%s'", programPath);
  // The path is checked first because the configuration and the identity are both read with its
  // help.
  if (!platform::FileExists(files, programPath)) {
    errorCode = kStartNoProgram;
    return 0;
  }

  if (ParseCommandLine(station.ui(), args, options) != 0) {
    errorCode = kStartCommandLineError;
    return 0;
  }

  // A table that cannot be read does not stop the run. It has no rows then, and CategoryChanged
  // takes a category without a row as changed.
  ReadCustomDB(station, config);
  if (LoadConfigOptions(files, programPath, options.fileServer, config) != 0) {
    errorCode = kStartConfigError;
    return 0;
  }

  if (!identity.Read(programPath)) {
    errorCode = kStartIdentityError;
    return 0;
  }
  // Must come before the id is copied below; software and system-file data carry that copy,
  // stationId, and would otherwise miss the choice of the adapter address.
  if (options.useNic || config.useNic) identity.UseNicAddress();

  stationId = identity.StationId();

  // A build with its own piece replaces both lookups, the computer name and the domain name. In
  // the default branch a failed lookup leaves the name empty and the run goes on.
  if (Build().readNames) {
    Build().readNames(*this);
  } else {
    long rc = station.system().GetComputerName(computerName, kComputerNameSize);
    if (rc == platform::ERROR_SUCCESS) {
      LogMessage("GetComputerName returned: '%s' (length %d)", computerName,
                 static_cast<int>(computerName.size()));
    } else {
      computerName.clear();
      LogMessage("error from GetComputerName: %d", rc);
    }

    if (GetDomainName(station, domainName, 1)) {
      if (domainName.size() > kDomainNameMax) domainName.resize(kDomainNameMax);
      LogMessage("GetDomainName returned: '%s'", domainName);
    } else {
      domainName.clear();
      LogMessage("GetDomainName failed");
    }
  }

  // Pairs each option with the field it fills through pointers to members, so another station
  // value needs only a row here. The log text must keep its one %s, as the value is its only
  // argument.
  static const struct {
    std::string CommandOptions::*option;
    std::string CfgCoord::*field;
    const char* log;
  } kStationInfo[] = {
      {&CommandOptions::location, &CfgCoord::location, "saving wkst location %s"},
      {&CommandOptions::userNamePriority, &CfgCoord::userNamePriority,
       "saving username priority %s"},
      {&CommandOptions::userName, &CfgCoord::userName, "saving user name %s"},
      {&CommandOptions::department, &CfgCoord::department, "saving dept name %s"},
      {&CommandOptions::assetTag, &CfgCoord::assetTag, "saving asset tag %s"},
  };
  for (const auto& info : kStationInfo) {
    const std::string& value = options.*info.option;
    if (value.empty()) continue;
    LogMessage(info.log, value);
    this->*info.field = value;
    // One given option is enough to have the station records written, even in a run where no
    // hardware is due.
    stationInfoPresent = 1;
  }
  // Kept apart from the table above: the tag does not set stationInfoPresent, as StartProcess
  // writes it to the machine and not to the station records.
  if (!options.compaqAssetTag.empty()) {
    LogMessage("saving compaq asset tag %s", options.compaqAssetTag);
    compaqAssetTag = options.compaqAssetTag;
    haveCompaqAssetTag = 1;
  }

  // Only tests whether a name can be found; the name in user is dropped and userName stays empty.
  // A first run without a name passes here, and StartProcess arranges a relaunch. The relaunched
  // run stops here with an error, which keeps it from arranging one relaunch after another.
  if (userName.empty()) {
    std::string user;
    if (Build().checkUserName) {
      if (int error = Build().checkUserName(*this)) {
        errorCode = error;
        return 0;
      }
    } else if (!xGetUserName(station, user, userNamePriority) && Relaunched()) {
      errorCode = kStartNoUserName;
      return 0;
    }
  }

  // Set before CollectHardware passes the mask to ProcessDetectList, so this bit is on whatever
  // else the mask holds.
  collectMask |= 1;
  standalone = options.standaloneDir.empty() ? 0 : 1;

  // The result is 0 or a start error code, which becomes errorCode as it is.
  if (int error = ChooseOutputDirectory(*this)) {
    errorCode = error;
    return 0;
  }

  showMode = options.showMode;

  // Comes last because it weighs the options, the configuration and the identity read above. Its
  // flags alone decide which steps StartProcess runs.
  ScheduleResult schedule = CheckSchedule(options, config, identity, station.clock());
  hardwareDue = schedule.hardwareDue;
  softwareDue = schedule.softwareDue;
  sysFilesDue = schedule.sysFilesDue;
  categoriesDue = schedule.categoriesDue;
  allCategoriesScheduled = schedule.allCategoriesScheduled;
  for (auto& note : schedule.notes) AddStartupNote(note);
  return 1;
}

// Writes the status file of one stage, named after the on-demand name. Unlike the steps around it,
// it returns 0 on success and an error code on failure. The stage is the index into kExtensions,
// so a new stage needs its entry there.
long OnDemandStatus(CfgCoord& coord, OnDemandStage stage, const char* text) {
  static const char* const kExtensions[] = {"", ".OD1", ".OD2", ".OD3"};
  // An empty output directory means the program's own, as for the data files.
  std::string path = coord.outputDirectory.empty() ? coord.ProgramDirectory()
                                                   : coord.outputDirectory;
  // The test for empty comes first because back() must not be called on an empty string.
  if (path.empty() || path.back() != '\\') path += '\\';
  path += coord.options.onDemandName;
  path += kExtensions[stage];
  // Whoever waits for the run reads these: each is written aside and takes its name whole.
  const std::string aside = TemporaryFileName(path);
  platform::Files& files = coord.station.files();
  files.DeleteFile(aside);
  long error = 0;
  auto stream = files.Open(aside, "w", &error);
  if (!stream) return error ? error : files.GetLastError();
  // Without a text the file is empty and its presence is the message. The write then returns 0 for
  // a length of 0, which still counts as written.
  const std::string line = text ? text : "";
  const bool written = stream->Write(line.data(), 1, line.size()) == line.size();
  // Closed before the move, since an open file may not be movable, and closed even after a short
  // write so that the file can be deleted.
  const bool closed = stream->Close() == 0;
  if (closed && written && files.MoveFileEx(aside, path, platform::MOVEFILE_REPLACE_EXISTING)) {
    return 0;
  }
  // Fetched before the delete, which could replace the error code with its own.
  const long writeError = files.GetLastError();
  files.DeleteFile(aside);
  // A short write may leave no error code behind; the fallback keeps a failure from returning 0,
  // which means success.
  return writeError ? writeError : platform::ERROR_WRITE_FAULT;
}

// Detects the parts, shows them if the run has a window, then writes the hardware file and, when
// DMI is available, a second file for its parts. Returns 0 after telling the user of the first
// failure; StartProcess notes that in hardwareFailed and goes on with the other kinds.
int CollectHardware(CfgCoord& coord, ReportSink& sink) {
  platform::Station& station = coord.station;
  platform::Ui& ui = station.ui();
  LogMessage("Need to collect hardware...");
  if (coord.IsOnDemand()) OnDemandStatus(coord, kOnDemandProgress, "Collecting Hardware inventory");
  Show(coord, sink, "Collecting Hardware Information...");

  LogMessage("About to process the detect list...");
  if (!coord.ProcessDetectList()) {
    RunMessage(ui, "Error processing detect list");
    return 0;
  }

  LogMessage("About to create BackBone object...");
  BackBone backbone(station, coord.partFactory);
  LogMessage("About to create DMI object...");
  std::unique_ptr<DmiInventory> dmi = g_dmiFactory ? g_dmiFactory(station) : nullptr;
  // Shuts DMI down on every way out of the function, the early returns included. It is declared
  // after dmi and so destroyed before it, while the pointer is still good.
  struct ShutdownOnExit {
    DmiInventory* dmi;
    ~ShutdownOnExit() {
      if (dmi) dmi->Shutdown();
    }
  } shutdown{dmi.get()};
  int dmiAvailable = 0;
  // DMI needs an installed factory, no switch against it and the configuration's consent. An
  // on-demand run passes 0 as the wait, so the /DMI wait of the options does not apply to it.
  if (dmi && !coord.options.disable[kDisableDmi] && coord.config.collect[kCatDmi]) {
    dmiAvailable = dmi->Start(sink, coord.IsOnDemand() ? 0 : coord.options.dmiWait);
  }

  HardwareRegistryScan(station);

  LogMessage("About to build detect list...");
  int built = backbone.BuildPartList(*coord.detectList);
  // The list is used up once the parts are built; it is released before the result is tested, so a
  // failure frees it too.
  coord.detectList.reset();
  if (!built) {
    RunMessage(ui, "Error Building parts list");
    return 0;
  }

  LogMessage("About to DetectAll()...");
  if (!backbone.DetectAll()) {
    RunMessage(ui, "Error detecting parts");
    return 0;
  }
  if (dmiAvailable) {
    LogMessage("About to DetectAll() DMI parts...");
    if (!dmi->DetectAll()) {
      RunMessage(ui, "Error detecting DMI parts");
      return 0;
    }
  }

  if (coord.Shows()) {
    LogMessage("About to WriteAll() to list box...");
    if (!backbone.WriteAll(sink)) {
      RunMessage(ui, "Error writing parts");
      return 0;
    }
    if (dmiAvailable) {
      sink.AddText(" ");
      sink.AddText("----- DMI -----");
      sink.AddText(" ");
      LogMessage("About to WriteAll() DMI parts to list box...");
      if (!dmi->WriteAll(sink)) {
        RunMessage(ui, "Error writing parts");
        return 0;
      }
    }
  }

  ui.DispatchPending();
  // A view-only run succeeds here, before any file is named. categoriesWritten stays unset, so its
  // answers do not count as saved.
  if (coord.showMode == kShowViewOnly) return 1;

  LogMessage("About to generate filename...");
  std::string path;
  if (!NameDataFile(coord, path, kHardwareFile)) {
    RunMessage(ui, "Error generating Filename");
    return 0;
  }
  LogMessage("Hardware filename is %s", path);

  if (!WriteFileStart(coord, path, false)) return 0;
  // Taken after WriteFileStart, which may have changed path. The station, category and part
  // records below all go to this one file, after its header and user name.
  const std::string temporary = TemporaryFileName(path);
  if (coord.stationInfoPresent) {
    LogMessage("About to write station info...");
    if (!WriteStationInfo(coord, temporary)) {
      return FailWrite(coord, path, "Error writing station info to hardware data file");
    }
  }
  if (coord.categoriesDue) {
    LogMessage("About to WriteCustomInfo...");
    if (!WriteCustomData(station.files(), temporary, coord.config)) {
      return FailWrite(coord, path, "Error writing station info to hardware data file");
    }
  }

  if (coord.IsOnDemand()) OnDemandStatus(coord, kOnDemandProgress, "Writing Hardware inventory");
  LogMessage("About to WriteAll() to the hardware output file...");
  if (!backbone.WriteAll(temporary)) return FailWrite(coord, path, "Error writing data file");
  if (!FinishDataFile(coord, path, kLastHardware)) return 0;
  // The hardware file is complete at this point, so the answers in it count as written even if the
  // DMI file below fails.
  coord.categoriesWritten = coord.categoriesDue;

  // The DMI parts get a file of their own after the hardware file is in place. A failure here
  // leaves that file standing but still returns 0, so the hardware step as a whole is noted as
  // failed.
  if (dmiAvailable) {
    std::string dmiPath;
    if (!GenerateFileName(coord, dmiPath, kDmiHardwareFile)) {
      RunMessage(ui, "Error generating Filename");
      return 0;
    }
    LogMessage("DMI Hardware filename is %s", dmiPath);
    if (!WriteFileStart(coord, dmiPath, true)) return 0;
    LogMessage("About to WriteAll() DMI parts to the hardware output file...");
    if (!dmi->WriteAll(TemporaryFileName(dmiPath))) {
      return FailWrite(coord, dmiPath, "Error writing data file");
    }
    if (!FinishDataFile(coord, dmiPath, nullptr)) return 0;
  }
  return 1;
}

int CollectSoftware(CfgCoord& coord, ReportSink& sink) {
  LogMessage("Need to do Software Inventory...");
  Show(coord, sink, "Collecting Software Inventory... ");
  LogMessage("About to generate filename...");
  std::string path;
  if (!NameDataFile(coord, path, kSoftwareFile)) {
    RunMessage(coord.station.ui(), "Error generating Filename");
    return 0;
  }
  LogMessage("Software filename is %s", path);
  LogMessage("About to do software scan...");
  if (coord.IsOnDemand()) OnDemandStatus(coord, kOnDemandProgress, "Performing Software Inventory");

  const bool viewOnly = coord.showMode == kShowViewOnly;
  // A view-only run begins no file and hands the scan the bare name; otherwise the scan writes to
  // the temporary file and FinishDataFile gives it its name.
  const std::string temporary = viewOnly ? path : BeginDataFile(coord, path);
  SoftwareScan scan(coord.station, sink);
  uint32_t scanned = 0, found = 0;
  int scannedOk = scan.StartScan(&scanned, &found, coord.stationId, temporary,
                                 coord.config.extensions, coord.showMode);
  // A record lost during the walk leaves the file incomplete: it goes like any failed write.
  if (scannedOk && scan.WriteError()) return FailWrite(coord, path, "Error writing data file");
  if (scannedOk) {
    if (!viewOnly && !FinishDataFile(coord, path, kLastSoftware)) return 0;
    LogMessage("scanned %ld files, found %ld", scanned, found);
    Show(coord, sink, Format("Files Scanned: %ld", scanned));
    Show(coord, sink, Format("Files Found: %ld", found));
    return 1;
  }
  if (viewOnly) path.clear();  // nothing of ours to remove
  // A scan that failed without a write error is reported as a lack of memory.
  return FailWrite(coord, path, scan.WriteError() ? "Error writing data file" : "Insufficient Memory");
}

int CollectSystemFiles(CfgCoord& coord, ReportSink& sink) {
  LogMessage("Need to do system file collection...");
  Show(coord, sink, "Collecting System Files...");
  LogMessage("About to generate filename...");
  std::string path;
  if (!NameDataFile(coord, path, kSysFilesFile)) {
    RunMessage(coord.station.ui(), "Error generating Filename");
    return 0;
  }
  LogMessage("SysFiles filename is %s", path);
  LogMessage("About to do system file collection...");
  if (coord.IsOnDemand()) {
    OnDemandStatus(coord, kOnDemandProgress, "Performing System Files Inventory");
  }

  // The configured entries are copied into the collector's own item type, in their configured
  // order.
  std::vector<SystemFileItem> configured;
  for (const auto& entry : coord.config.systemFiles) {
    configured.push_back({entry.location, entry.fileName, entry.directory});
  }
  const bool viewOnly = coord.showMode == kShowViewOnly;
  const std::string temporary = viewOnly ? path : BeginDataFile(coord, path);
  // A null locator leaves the search for each file to the collector itself.
  SystemFiles collector(coord.station, sink, Build().locateSystemFile);
  if (collector.Collect(coord.stationId, temporary, configured, coord.showMode)) {
    // A view-only run has no file to put in place, so a finished collection is already success.
    return viewOnly ? 1 : FinishDataFile(coord, path, kLastSysFile);
  }
  if (viewOnly) path.clear();
  return FailWrite(coord, path, collector.Error() == SystemFiles::kErrorWrite
                                    ? "Error writing data file"
                                    : "Insufficient Memory");
}

// Must run after the collection steps, as it relies on their failed flags and on
// categoriesWritten. A failed kind does not hold back the others: with hardware failed and
// software done, only the software counts as collected.
int WriteStationIdFile(CfgCoord& coord) {
  // Answers that reached no data file (a view-only run, a hardware file that failed) keep
  // the revisions read at the start, so their categories are asked again next run.
  if (!coord.categoriesDue || coord.categoriesWritten) WriteCustomDB(coord.station, coord.config);
  // A kind whose data file failed is not collected: the next run collects it again. The
  // category values of a run with hardware went into the hardware file.
  const int hardware = coord.hardwareDue && !coord.hardwareFailed;
  // The hardware flag matters only if hardware was due. Without it the categories go into the
  // info-only file, and a failure there has already ended StartProcess.
  const int categories = coord.categoriesDue && !(coord.hardwareDue && coord.hardwareFailed);
  coord.identity.SetTimes(hardware, coord.softwareDue && !coord.softwareFailed,
                          coord.sysFilesDue && !coord.sysFilesFailed, categories);
  return coord.identity.WriteFixed();
}

// Runs the whole agent and returns 1 once the identity file is written, even if a collector failed
// on the way; 0 means that the run stopped early. What the caller must know about the window and
// the help goes into result, which may be null.
int StartProcess(platform::Station& station, platform::Ui& ui,
                 const std::vector<std::string>& args, RunResult* result,
                 PartFactory partFactory, NicLookup nicLookup) {
  RunResult local;
  // With a null result the flags go into the local one, so the code below can set them without a
  // test.
  RunResult& run = result ? *result : local;
  CfgCoord coord(station, partFactory, nicLookup);
  LogMessage("In StartProcess...");
  for (size_t i = 0; i < args.size(); ++i) {
    LogMessage(" argv[%d] = %s", static_cast<int>(i), args[i]);
  }
  LogMessage("Calling CfgCoord->Start...");
  if (!coord.Start(args)) {
    // A request for help also comes back as a command line error, but the user asked for it, so no
    // error message follows.
    if (coord.errorCode == kStartCommandLineError && coord.options.help) {
      run.helpShown = 1;
      return 0;
    }
    RunMessage(ui, StartErrorMessage(coord));
    return 0;
  }

  // Again only a test, as the found name is not stored in coord. It stands before the window, the
  // status files and the prompts, so a run that will be relaunched leaves none of them behind.
  if (coord.userName.empty()) {
    std::string user;
    const AgentBuild& build = Build();
    if (!(build.userName ? build.userName(station, user, "")
                         : xGetUserName(station, user, coord.userNamePriority))) {
      LogMessage("unable to get username, will relaunch from WIN.INI");
      ArrangeRelaunch(station, args);
      LogMessage("exiting - will be relaunched");
      // Otherwise the run ends without a word and leaves no file.
      if (!SilentFlag()) {
        ui.Notice(std::string(kAgentCaption) +
                  ": no user name can be found; the agent runs again at the next start of "
                  "Windows (or give /U=NAME)");
      }
      return 0;
    }
  }

  if (coord.showMode == kShowNoShow) {
    LogMessage("No need to show the output window...");
    ui.ShowWindow(false);
  } else {
    LogMessage("Need to show the output window...");
    ui.ShowWindow(true);
  }

  ReportSink sink(&ui);
  // Start had no window to write to; the notes it collected are shown now that the sink exists.
  for (const auto& note : coord.startupNotes) sink.AddText(note);
  ui.DispatchPending();

  if (coord.IsOnDemand()) {
    run.closeWhenDone = 1;
    OnDemandStatus(coord, kOnDemandStarted);
  }

  // A data file that a killed run left unfinished goes before anything new is written.
  if (coord.showMode != kShowViewOnly) RemoveLeftoverFiles(station);

  // A tag that cannot be written is reported but does not stop the inventory.
  if (coord.haveCompaqAssetTag) {
    LogMessage("Need to write Compaq Asset Tag...");
    if (!(Build().writeCompaqAssetTag ? Build().writeCompaqAssetTag(station, coord.compaqAssetTag)
                                      : cpqWriteAssetTag(station, coord.compaqAssetTag))) {
      RunMessage(ui, "Error writing Compaq asset tag");
    }
    if (!SilentFlag()) ui.MessageBox("Asset Tag", coord.compaqAssetTag, platform::MB_OK);
  }

  // Asked before any file is written, because the hardware file or the info-only file takes the
  // answers from coord.config.
  if (coord.categoriesDue) PromptCategories(ui, coord.config, coord.allCategoriesScheduled);

  // The station and category records go into the hardware file if there is one, else into a file
  // of their own; WriteInfoOnly with true adds the due categories as well. A failed collector is
  // only noted, but a failed info-only file ends the run before the identity is written.
  if (coord.hardwareDue) {
    coord.hardwareFailed = !CollectHardware(coord, sink);
  } else if (coord.showMode != kShowViewOnly) {
    if (coord.stationInfoPresent) {
      if (!WriteInfoOnly(coord, true)) return 0;
    } else if (coord.categoriesDue) {
      if (!WriteInfoOnly(coord, false)) return 0;
    }
  }

  ui.DispatchPending();
  if (coord.softwareDue) coord.softwareFailed = !CollectSoftware(coord, sink);
  ui.DispatchPending();
  if (coord.sysFilesDue) coord.sysFilesFailed = !CollectSystemFiles(coord, sink);

  LogMessage("About to write the kesta.id file...");
  if (!WriteStationIdFile(coord)) {
    RunMessage(ui, "Error writing the kesta file");
    return 0;
  }

  // With a window the user can still read the list; without one nothing is left to see, and the
  // caller is told so through closePosted.
  if (coord.Shows()) {
    sink.AddText("done!");
  } else {
    run.closePosted = 1;
  }
  // Written last, so whoever waits for this file finds the data files and the identity file
  // already dealt with.
  if (coord.IsOnDemand()) OnDemandStatus(coord, kOnDemandFinished);
  return 1;
}

}  // namespace kvx
