/*
 * Turns the program's arguments into a CommandOptions record. ParseCommandLine zeroes the record
 * and the process-wide silent flag, then hands the arguments one by one to MatchOption, whose
 * result code picks the message box for a bad option. Options act on the record as they are met,
 * so their order can decide whether a later one is accepted, as with /SILENT before /SHOW. Once
 * all arguments have passed without error, ApplyDefaults settles the collection modes that were
 * not given. The help and about texts are built here too.
 */
#include "agent/command_options.h"

#include <cstdlib>

#include "agent/build.h"
#include "agent/schedule.h"
#include "framework/format.h"
#include "platform/crt.h"
#include "platform/ui.h"

namespace kvx {

namespace {

// Kept outside the record so that code without a CommandOptions can ask for it through SilentFlag.
// Each parse clears it first.
int gSilent = 0;

// What one parse counts beyond the record.
struct ParseState {
  // Counts letters such as /W given on their own; a second one is refused, even the same letter
  // again.
  int bareFrequencies = 0;
  // The record cannot show that a timeout was given, since /ONDEMANDTIMEOUT=0 stores the same 0 it
  // starts with.
  int onDemandTimeoutSeen = 0;
};

bool IsInventoryLetter(char c) { return c == 'S' || c == 'H' || c == 'Y'; }

// `kind` must have passed IsInventoryLetter: every letter other than S and H ends up at the system
// files fields.
uint16_t* ModeOf(CommandOptions& o, char kind) {
  return kind == 'S' ? &o.softwareMode : kind == 'H' ? &o.hardwareMode : &o.sysFilesMode;
}
uint16_t* FrequencyOf(CommandOptions& o, char kind) {
  return kind == 'S' ? &o.softwareFrequency
                     : kind == 'H' ? &o.hardwareFrequency : &o.sysFilesFrequency;
}

// A `letter` of 0 means that no frequency was typed, so one set earlier by a bare letter stays.
int CollectOption(CommandOptions& o, char kind, char letter) {
  uint16_t* mode = ModeOf(o, kind);
  // The mode is the duplicate mark for both forms, so /S followed by /SW is refused and the
  // frequency is left alone.
  if (*mode != kModeNotGiven) return kOptionDuplicate;
  *mode = kModeCollect;
  if (letter) *FrequencyOf(o, kind) = FrequencyOfLetter(letter);
  return kOptionAccepted;
}

// Fills just the frequencies that are still 0, while CollectOption overwrites. /HW /D and /D /HW
// therefore both end with hardware weekly and the other two daily at this stage.
int BareFrequency(CommandOptions& o, ParseState& state, char letter) {
  if (state.bareFrequencies++ > 0) return kOptionExclusive;
  uint16_t value = FrequencyOfLetter(letter);
  for (uint16_t* f : {&o.softwareFrequency, &o.hardwareFrequency, &o.sysFilesFrequency})
    if (*f == 0) *f = value;
  return kOptionAccepted;
}

// A text shorter than the prefix simply compares unequal, so no length check is needed.
bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The value of a stored text option; refused when longer than its field.
int StoreText(std::string& field, const std::string& value, size_t max) {
  // An empty field counts as not given: /L= is accepted and stores nothing, and a later /L=Lab
  // still goes in.
  if (!field.empty()) return kOptionDuplicate;
  // A value that is too long is refused whole, not cut: 64 characters fit a limit of 64, 65 give
  // the "Unrecognized option" message.
  if (value.size() > max) return kOptionUnrecognized;
  field = value;
  return kOptionAccepted;
}

int SetFlag(uint16_t& flag) {
  if (flag) return kOptionDuplicate;
  flag = 1;
  return kOptionAccepted;
}

// The decimal value after "=", as atoi reads it.
long DecimalAfterEquals(const std::string& option, long otherwise) {
  // `otherwise` applies only without an equals sign. With a default of 10, "ONDEMANDTIMEOUT" gives
  // 10, but "ONDEMANDTIMEOUT=" gives 0 because strtol finds no digits.
  size_t eq = option.find('=');
  if (eq == std::string::npos) return otherwise;
  return std::strtol(option.c_str() + eq + 1, nullptr, 10);
}

struct NamedFlag {
  const char* name;
  int index;  // into disable[], or -1 for USENIC
};
// Names are compared whole, so NET and NETCARD do not disturb each other and the order of rows is
// free.
constexpr NamedFlag kFlags[] = {
    {"USENIC", -1},           {"SYSTEM", kDisableSystem}, {"BIOS", kDisableBios},
    {"OS", kDisableOs},       {"ENV", kDisableEnv},       {"VIDEO", kDisableVideo},
    {"NETCARD", kDisableNetcard}, {"NET", kDisableNet},   {"MEM", kDisableMem},
    {"KEYBRD", kDisableKeybrd}, {"MOUSE", kDisableMouse}, {"PORT", kDisablePort},
    {"CPU", kDisableCpu},     {"DRIVE", kDisableDrive},   {"SCSI", kDisableScsi},
};

// `option` is without its prefix, its name part upper case.
int MatchOption(const std::string& option, CommandOptions& o, ParseState& state) {
  const size_t n = option.size();
  if (n == 1) {
    char c = option[0];
    if (IsInventoryLetter(c)) return CollectOption(o, c, 0);
    if (FrequencyOfLetter(c)) return BareFrequency(o, state, c);
  }
  // Both orders are taken, /HW and /WH. OS and FS also end in an inventory letter, so making O or
  // F a frequency letter would take those two options over here.
  if (n == 2) {
    char a = option[0], b = option[1];
    if (IsInventoryLetter(a) && FrequencyOfLetter(b)) return CollectOption(o, a, b);
    if (IsInventoryLetter(b) && FrequencyOfLetter(a)) return CollectOption(o, b, a);
  }

  if (option == "SHOW") {
    // Refused after /SILENT; the opposite order is caught in the /SILENT branch below.
    if (gSilent) return kOptionExclusive;
    if (o.showMode == kShowNone) {
      o.showMode = kShowShow;
      return kOptionAccepted;
    }
    // The show mode holds one choice: the same choice again is a duplicate, a different one is
    // exclusive.
    return o.showMode == kShowShow ? kOptionDuplicate : kOptionExclusive;
  }
  if (option == "NOSHOW") {
    if (o.showMode == kShowNone) {
      o.showMode = kShowNoShow;
      return kOptionAccepted;
    }
    // /SILENT has already set this mode, so /NOSHOW after it is reported as a duplicate, while
    // /NOSHOW before it is accepted.
    return o.showMode == kShowNoShow ? kOptionDuplicate : kOptionExclusive;
  }
  if (option == "V") {
    if (gSilent) return kOptionExclusive;
    if (o.showMode == kShowNone) {
      o.showMode = kShowViewOnly;
      return kOptionAccepted;
    }
    return o.showMode == kShowViewOnly ? kOptionDuplicate : kOptionExclusive;
  }

  // Each row ties a prefix to a member of the record. The prefix includes the equals sign, so /L
  // without a value does not match here. A new text option needs only a row.
  struct TextOption {
    const char* prefix;
    std::string CommandOptions::*field;
    size_t max;
  };
  static const TextOption kTexts[] = {
      {"L=", &CommandOptions::location, kOptionTextMax},
      {"U=", &CommandOptions::userName, kOptionTextMax},
      {"O=", &CommandOptions::department, kOptionTextMax},
      {"T=", &CommandOptions::assetTag, kOptionTextMax},
      {"SA=", &CommandOptions::standaloneDir, kStandaloneDirMax},
      {"COMPAQ=", &CommandOptions::compaqAssetTag, kOptionTextMax},
  };
  for (const TextOption& t : kTexts) {
    std::string_view prefix(t.prefix);
    if (StartsWith(option, prefix))
      return StoreText(o.*(t.field), option.substr(prefix.size()), t.max);
  }
  if (StartsWith(option, "GETNAME=")) {
    if (!o.userNamePriority.empty()) return kOptionDuplicate;
    // Unlike the text options above, a long value is cut to 6 characters instead of refused. 8 is
    // the length of "GETNAME=".
    o.userNamePriority = option.substr(8, kUserNamePriorityMax);
    return kOptionAccepted;
  }

  if (option == "?") {
    o.help = 1;
    return kOptionAccepted;
  }

  for (const NamedFlag& f : kFlags)
    if (option == f.name) return SetFlag(f.index < 0 ? o.useNic : o.disable[f.index]);

  if (option == "QUIET" || option == "SILENT") {
    // Set before the conflict test, so the flag is on even when the option itself is refused after
    // /SHOW or /V.
    gSilent = 1;
    if (o.showMode == kShowShow || o.showMode == kShowViewOnly) return kOptionExclusive;
    o.showMode = kShowNoShow;
    // Together with the test in the CUSTOM branch this keeps `custom` at 0 whenever `silent` is
    // set, whichever option comes first. Giving /SILENT twice is accepted.
    o.custom = 0;
    o.silent = 1;
    return kOptionAccepted;
  }
  if (option == "DMI") return SetFlag(o.disable[kDisableDmi]);
  if (option == "CUSTOM") {
    if (o.custom) return kOptionDuplicate;
    // After /SILENT the option is accepted without effect, so it causes no error.
    if (!o.silent) o.custom = 1;
    return kOptionAccepted;
  }
  if (option == "ONDEMAND") return kOptionUnrecognized;
  if (StartsWith(option, "ONDEMAND="))
    return StoreText(o.onDemandName, option.substr(9), kOnDemandNameMax);
  if (StartsWith(option, "ONDEMANDTIMEOUT")) {
    if (state.onDemandTimeoutSeen++) return kOptionDuplicate;
    // Only the low 16 bits are kept: 70000 is stored as 4464.
    o.onDemandTimeout = static_cast<uint16_t>(DecimalAfterEquals(option, 10));
    return kOptionAccepted;
  }
  // Not checked for duplicates: the last value given wins, and the option without a value stores
  // 0.
  if (StartsWith(option, "DMIWAIT")) {
    o.dmiWait = static_cast<uint32_t>(DecimalAfterEquals(option, 0));
    return kOptionAccepted;
  }
  if (option == "FS") {
    o.fileServer = 1;
    return kOptionAccepted;
  }
  if (option == "INC") return SetFlag(o.incremental);
  return kOptionUnrecognized;
}

// The help dialog's lines; each line feed becomes CR LF in the text box.
constexpr const char* kHelpLines[] = {
    "KVX Inventory Agent 6.10\n",
    "Copyright (c) Norvalle Corporation. All rights reserved.\n\n",
    "Usage: KESTA32 [options]\n\n",
    "/?                        Display this help screen\n",
    "/S[D|W|B|M|Q|P]           Scan SOFTWARE with optional frequency\n",
    "                          [Daily | Weekly | Biweekly | Monthly\n",
    "                           Quarterly | Annually]\n",
    "/H[D|W|B|M|Q|P]           Scan HARDWARE with optional frequency\n",
    "/Y[D|W|B|M|Q|P]           Scan SYSFILES with optional frequency\n",
    "/V|SHOW|NOSHOW            View, show, or noshow\n",
    "/L={location}             Workstation location\n",
    "/U={userName}             User name - REQUIRED when station is not connected\n",
    "                           to a network.\n/O={departmentName}       Department name\n",
    "/T={assetTag}             Asset tag\n",
    "/COMPAQ={compaqAssetTag}  Change Compaq asset tag\n",
    "/SA={filespec}            Store data in a standalone file\n",
    "/USENIC                   Use the NIC address as the station identifier\n",
    "/SYSTEM                   Disable system id detection\n",
    "/BIOS                     Disable bios detection\n",
    "/OS                       Disable operating system detection\n",
    "/ENV                      Disable environment detection\n",
    "/VIDEO                    Disable video detection\n",
    "/NET                      Disable network detection\n",
    "/MEM                      Disable memory detection\n",
    "/KEYBRD                   Disable keyboard detection\n",
    "/MOUSE                    Disable mouse detection\n",
    "/PORT                     Disable port detection\n",
    "/CPU                      Disable CPU/FPU detection\n",
    "/DRIVE                    Disable disk drive detection\n",
    "/SCSI                     Disable SCSI detection\n",
    "/DMI                      Disable DMI detection\n",
    "/CUSTOM                   Prompt for User Defined information\n",
    "/SILENT                   Do not display any messages\n",
    "",
};

// The console shows plain line feeds.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// After an error-free parse: without /H, /S and /Y the configuration decides all three;
// with any of them the others are off.
void ApplyDefaults(CommandOptions& o) {
  // Worked out before any mode changes, because the software step below also writes the hardware
  // mode and the system files step still needs the first answer. With /S alone this is false, so
  // hardware and system files are switched off.
  const bool noCollectOption = o.softwareMode == kModeNotGiven &&
                               o.hardwareMode == kModeNotGiven &&
                               o.sysFilesMode == kModeNotGiven;
  if (o.softwareMode == kModeNotGiven) {
    if (noCollectOption) {
      o.hardwareMode = kModeFollowConfig;
      o.softwareMode = kModeFollowConfig;
    } else {
      o.softwareMode = kModeOff;
    }
    o.softwareFrequency = 0;
  }
  if (o.hardwareMode == kModeNotGiven) {
    o.hardwareMode = kModeOff;
    o.hardwareFrequency = 0;
  }
  if (o.sysFilesMode == kModeNotGiven) {
    o.sysFilesMode = noCollectOption ? kModeFollowConfig : kModeOff;
    o.sysFilesFrequency = 0;
  }
}

}  // namespace

int SilentFlag() { return gSilent; }
// The value lasts until the next ParseCommandLine, which sets the flag back to 0.
void SetSilentFlag(int silent) { gSilent = silent; }

uint16_t ParseCommandLine(platform::Ui& ui, const std::vector<std::string>& args,
                          CommandOptions& options) {
  options = CommandOptions{};
  gSilent = 0;
  ParseState state;
  bool error = false;

  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Without this an empty argument would be reported as having a bad prefix.
    if (arg.empty()) continue;
    if (arg[0] != '-' && arg[0] != '/') {
      std::string text = Format("Invalid option prefix on option %s.\n", arg) +
                         "(Must begin with a hyphen or forward slash).\n";
      ui.MessageBox(text, kAgentCaption, platform::MB_OK);
      error = true;
      // Parsing goes on after an error so that one run reports every bad option.
      continue;
    }
    const std::string typed = arg.substr(1);
    const size_t eq = typed.find('=');
    // Only the part before the equals sign is upper-cased: "/l=Room 5" becomes "L=Room 5". Without
    // an equals sign the whole option is upper-cased.
    std::string option = platform::crt::ToUpper(typed.substr(0, eq));
    if (eq != std::string::npos) option += typed.substr(eq);

    const char* message = nullptr;
    switch (MatchOption(option, options, state)) {
      case kOptionAccepted: break;
      case kOptionDuplicate: message = "Duplicate option: %s.\n"; break;
      case kOptionUnrecognized: message = "Unrecognized option: %s.\n"; break;
      default: message = "Mutually exclusive option: %s.\n"; break;
    }
    if (message) {
      // Shows the option as it was typed, not its upper-case form.
      ui.MessageBox(Format(message, typed), kAgentCaption, platform::MB_OK);
      error = true;
    }
  }

  // Looked at after the loop, so boxes for bad options come before the help. Both early returns
  // skip ApplyDefaults, which can leave modes at kModeNotGiven; the record is ready for use only
  // when 0 is returned.
  if (options.help) {
    ShowHelpDialog(ui);
    return 1;
  }
  if (error) return 1;
  ApplyDefaults(options);
  return 0;
}

std::string HelpText() {
  std::string text;
  for (const char* line : kHelpLines) {
    std::string_view l(line);
    // The table's usage line only marks the place; the build supplies the real one.
    if (l.rfind("Usage: ", 0) == 0) l = Build().usageLine;
    // Ends the table, and would also end the text at an empty usage line.
    if (l.empty()) break;
    // Goes character by character because a table line may hold a line feed in its middle, as the
    // one with /O= does.
    for (char c : l) {
      if (c == '\n') text += '\r';
      text += c;
    }
    // The table's own lines bring their line feeds, so this serves a usage line that has none.
    if (l.find('\n') == std::string_view::npos) text += "\r\n";
  }
  return text;
}

void ShowHelpDialog(platform::Ui& ui) {
  ui.MessageBox(WithoutCarriageReturns(HelpText()), "KVX Inventory Agent Help", platform::MB_OK);
}

std::string AboutText() {
  return "KVX Inventory Agent 6.10\nCopyright (c) Norvalle Corporation. All rights reserved.";
}

void ShowAboutDialog(platform::Ui& ui) {
  ui.MessageBox(AboutText(), "About KVX Inventory Agent", platform::MB_OK);
}

}  // namespace kvx
