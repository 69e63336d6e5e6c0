// Where the data files go and what they are called: the inbox, on-demand or standalone
// directory with its rights check, generated file names, the last-file registry values, and
// the header, user-name and station records that open a hardware data file.
#pragma once
#include <string>

namespace platform {
class Station;
}

namespace kvx {

class CfgCoord;

enum FileKind { kHardwareFile = 0, kSoftwareFile = 1, kSysFilesFile = 2, kDmiHardwareFile = 3 };

// Registry value names of the last data file of each kind.
constexpr const char* kLastHardware = "Hardware";
constexpr const char* kLastSoftware = "Software";
constexpr const char* kLastSysFile = "Sysfile";
constexpr const char* kLastFileKey = "Software\\Norvalle\\Corvessa\\6.1\\Inventory";
// The temporary name of the data file being written, while it is written: what a run that
// is killed leaves behind for the next run to remove.
constexpr const char* kPendingFile = "Pending";

// The inbox beside a program directory: F:\PUBLIC\AGENT\WIN32\..\INBOX, one level higher
// for a program in a folder named NT.
std::string InboxDirectory(const std::string& programDirectory);

// Chooses coord.outputDirectory (standalone directory, on-demand directory or inbox) and
// checks it: returns 0 when it may be used, else the Start error code (6: it does not
// exist, 7: no file can be created in it). View-only runs skip both checks.
int ChooseOutputDirectory(CfgCoord& coord);

// Non-zero when a file can be created in `directory`; 0 also when every temporary name
// there is taken.
int HaveRights(platform::Station& station, const std::string& directory);

// The station runs Windows NT as a server (ProductType ServerNT or LanManNT).
int IsWindowsNTServer(platform::Station& station);

// The data file path of a kind. `seed` false continues the generator without seeding it
// again (used when a generated name is taken already). Returns 1, or 0 when the path is
// longer than a path may be.
int GenerateFileName(CfgCoord& coord, std::string& path, int kind, bool seed = true);

// Deletes the data file the registry names for the kind, unless it is `keep`; only a file with
// the kind's extension (.NHW, .MHW or .SHW for "Hardware"), anything else is logged and left.
void DeleteLastFile(platform::Station& station, const char* kind, const std::string& keep = "");
// Stores the new path of the kind.
void SaveLastFile(platform::Station& station, const char* kind, const std::string& path);

// A data file is written under a temporary name in its directory, its final name with the
// station letter of the extension turned into '$' (PLxxxxxx.$HW), which the server does not
// take, and gets its final name only once it is complete.
std::string TemporaryFileName(const std::string& path);
// Starts the data file `path`: its temporary name is recorded as pending (so a killed run's
// file is removed by the next run) and a leftover of that name removed. Returns that name.
std::string BeginDataFile(CfgCoord& coord, const std::string& path);
// Puts the complete data file in place: its temporary file renamed over `path` (an on-demand
// file of the name is replaced only now). With a last-file kind, the previous file of that
// kind is deleted then (unless /INC) and `path` stored. 0 when the rename fails.
int PlaceDataFile(CfgCoord& coord, const std::string& path, const char* lastFileKind);
// Deletes the temporary file of a data file that failed; the file of the name, if any, stays.
void DropDataFile(CfgCoord& coord, const std::string& path);
// Removes the temporary data file a killed run left (the one recorded as pending).
void RemoveLeftoverFiles(platform::Station& station);

// Makes `path` name no existing file: a generated name is generated again while its file or
// its temporary file exists; an on-demand name stays (its file is replaced when the new one
// is complete) and a leftover temporary file of it is removed. 0 (and `path` empty) when no
// free name turns up.
int MakeUniqueFileName(CfgCoord& coord, std::string& path, int kind);

// Write the 120-byte header into the temporary file of a name nobody uses yet (see
// MakeUniqueFileName, which may update `path`), started with BeginDataFile.
int WriteHardwareHeader(CfgCoord& coord, std::string& path);
int WriteDMIHardwareHeader(CfgCoord& coord, std::string& path);

// The user-name records (5, 9, 10) and the station records (1 to 4, 9, 10) of part id 0,
// appended to the file at `path` (a data file's temporary file while it is written).
int WriteUserName(CfgCoord& coord, const std::string& path);
int WriteStationInfo(CfgCoord& coord, const std::string& path);

}  // namespace kvx
