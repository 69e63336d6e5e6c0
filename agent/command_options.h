// The agent's command line: options into the CommandOptions record, with a message box for
// every bad option and the help text for /?.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Ui;
}

namespace kvx {

// Collection modes of /S, /H and /Y.
enum : uint16_t {
  kModeNotGiven = 0,
  kModeOff = 1,
  kModeCollect = 2,
  kModeFollowConfig = 3,
};

// Show modes.
enum : uint16_t {
  kShowNone = 0,
  kShowShow = 1,
  kShowNoShow = 2,
  kShowViewOnly = 3,
};

// The disabling options, in the order of the record.
enum DisableOption {
  kDisableSystem,
  kDisableBios,
  kDisableOs,
  kDisableEnv,
  kDisableVideo,
  kDisableNetcard,
  kDisableNet,
  kDisableMem,
  kDisableKeybrd,
  kDisableMouse,
  kDisablePort,
  kDisableCpu,
  kDisableDrive,
  kDisableScsi,
  kDisableDmi,
  kDisableCount
};

// Field sizes in characters (the record holds one byte more for the terminator).
constexpr size_t kOptionTextMax = 64;
constexpr size_t kStandaloneDirMax = 256;
constexpr size_t kOnDemandNameMax = 127;
constexpr size_t kUserNamePriorityMax = 6;

struct CommandOptions {
  uint16_t help = 0;
  uint16_t softwareMode = 0;
  uint16_t softwareFrequency = 0;
  uint16_t hardwareMode = 0;
  uint16_t hardwareFrequency = 0;
  uint16_t sysFilesMode = 0;
  uint16_t sysFilesFrequency = 0;
  uint16_t showMode = 0;
  std::string location;          // /L=
  std::string userName;          // /U=
  std::string department;        // /O=
  std::string assetTag;          // /T=
  std::string compaqAssetTag;    // /COMPAQ=
  std::string standaloneDir;     // /SA=
  std::string userNamePriority;  // /GETNAME=, at most 6 characters
  uint16_t useNic = 0;
  uint16_t disable[kDisableCount] = {};
  uint16_t custom = 0;
  uint16_t incremental = 0;
  std::string onDemandName;  // /ONDEMAND=
  uint16_t onDemandTimeout = 0;
  uint32_t dmiWait = 0;
  uint32_t fileServer = 0;
  uint32_t silent = 0;
};

// Match results of one option.
enum : int {
  kOptionAccepted = 0,
  kOptionDuplicate = 1,
  kOptionUnrecognized = 2,
  kOptionExclusive = 3,
};

// Parses args (args[0] is the program name and is skipped) into `options`, which is zeroed
// first. Bad options each get their message box on `ui` (shown also when silent); /? shows
// the help dialog. Returns 0 when the run may go on, non-zero after any error or /?.
uint16_t ParseCommandLine(platform::Ui& ui, const std::vector<std::string>& args,
                          CommandOptions& options);

// The process-wide silent flag set by /SILENT and /QUIET: no message boxes of the run.
int SilentFlag();
void SetSilentFlag(int silent);

// The help dialog's text (CR LF line ends) and the dialog itself, titled
// "KVX Inventory Agent Help".
std::string HelpText();
void ShowHelpDialog(platform::Ui& ui);

// The about dialog's text and the dialog, titled "About KVX Inventory Agent".
std::string AboutText();
void ShowAboutDialog(platform::Ui& ui);

// The message-box caption of the agent.
constexpr const char* kAgentCaption = "KVX Inventory Agent";

}  // namespace kvx
