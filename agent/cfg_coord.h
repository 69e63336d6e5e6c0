// One run of the agent: the CfgCoord holds the run's options, identity and names; Start
// prepares the run and StartProcess performs it step by step.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/command_options.h"
#include "agent/config_options.h"
#include "agent/station_identity.h"
#include "framework/backbone.h"

namespace platform {
class Station;
class Ui;
}  // namespace platform

namespace kvx {

class ReportSink;

// Why Start failed.
enum : int {
  kStartNoProgram = 0,
  kStartConfigError = 1,
  kStartCommandLineError = 2,
  kStartIdentityError = 3,
  kStartNoOutputPath = 6,
  kStartNoRights = 7,
  kStartNoNetwork = 8,
  kStartNoUserName = 9,
};

constexpr size_t kMaxStartupNotes = 10;
constexpr size_t kStartupNoteMax = 255;

// The DMI inventory of one hardware collection (dmi/). Without a factory installed a
// collection has no DMI data.
class DmiInventory {
 public:
  virtual ~DmiInventory() = default;
  // Non-zero when DMI data is available.
  virtual int Start(ReportSink& sink, uint32_t wait) = 0;
  virtual int DetectAll() = 0;
  virtual int WriteAll(ReportSink& sink) = 0;
  virtual int WriteAll(const std::string& path) = 0;
  // Ends the DMI session; the collection calls it on every way out.
  virtual void Shutdown() = 0;
};
using DmiInventoryFactory = std::unique_ptr<DmiInventory> (*)(platform::Station& station);
void SetDmiInventoryFactory(DmiInventoryFactory factory);

class CfgCoord {
 public:
  CfgCoord(platform::Station& station, PartFactory partFactory = nullptr,
           NicLookup nicLookup = nullptr);
  CfgCoord(const CfgCoord&) = delete;
  CfgCoord& operator=(const CfgCoord&) = delete;

  // Prepares the run; non-zero when it may go on, else `errorCode` says why.
  int Start(const std::vector<std::string>& args);
  // Turns options and keywords into the detect list and the collect mask.
  int ProcessDetectList();
  // A startup note, without its trailing newline; at most 10 are kept.
  void AddStartupNote(std::string note);

  int IsOnDemand() const { return !options.onDemandName.empty(); }
  // Report lines appear when the window is shown or in a view-only run.
  int Shows() const { return showMode == kShowShow || showMode == kShowViewOnly; }
  // The program's directory: its path without the file name.
  std::string ProgramDirectory() const;

  platform::Station& station;

  int errorCode = 0;
  std::string stationId;        // 12 characters
  std::string outputDirectory;  // empty: the program's own directory
  std::string programPath;
  int hardwareDue = 0;
  int softwareDue = 0;
  int sysFilesDue = 0;
  int categoriesDue = 0;
  // A collection that was due and whose data file failed: its time is not recorded.
  int hardwareFailed = 0;
  int softwareFailed = 0;
  int sysFilesFailed = 0;
  int categoriesWritten = 0;  // the category records are in a data file that took its name
  int allCategoriesScheduled = 0;
  int showMode = kShowNone;
  std::string compaqAssetTag;
  int haveCompaqAssetTag = 0;
  int stationInfoPresent = 0;
  std::vector<std::string> startupNotes;
  CommandOptions options;
  ConfigOptions config;
  StationIdentity identity;
  std::unique_ptr<DetectList> detectList;
  std::string computerName;
  std::string domainName;
  int standalone = 0;
  std::string location, userName, userNamePriority, department, assetTag;
  uint64_t collectMask = 0;

  PartFactory partFactory;
};

// One whole run on the station: the shell calls it once. `ui` is the main window and its
// output control. Returns 1 when the run ended normally, 0 when it stopped on an error or
// will be relaunched. `closeWhenDone` is set in an on-demand run; `closePosted` when the run
// asks the window to close at its end; `helpShown` when the run only showed the help.
struct RunResult {
  int closeWhenDone = 0;
  int closePosted = 0;
  int helpShown = 0;  // the run showed the help (/?) and did nothing else
};
int StartProcess(platform::Station& station, platform::Ui& ui,
                 const std::vector<std::string>& args, RunResult* result = nullptr,
                 PartFactory partFactory = nullptr, NicLookup nicLookup = nullptr);

int CollectHardware(CfgCoord& coord, ReportSink& sink);
int CollectSoftware(CfgCoord& coord, ReportSink& sink);
int CollectSystemFiles(CfgCoord& coord, ReportSink& sink);
int WriteStationIdFile(CfgCoord& coord);

// The on-demand status files: ".OD1" when the run starts, ".OD2" with the progress text,
// ".OD3" when it ends. 0 on success, else the platform's error number.
enum OnDemandStage { kOnDemandStarted = 1, kOnDemandProgress = 2, kOnDemandFinished = 3 };
long OnDemandStatus(CfgCoord& coord, OnDemandStage stage, const char* text = nullptr);

// A message box of the run (suppressed when silent), caption "KVX Inventory Agent".
void RunMessage(platform::Ui& ui, const std::string& text);

}  // namespace kvx
