// The system-file collector: finds each listed file (start-up and Windows configuration
// files by default) and appends a small entry header and the file's contents to the data file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Station;
}

namespace kvx {

class ReportSink;

// One entry of the file list (FILENAME, DIRECTORYLOCATION, DIRECTORY).
struct SystemFileItem {
  // Where the file is looked for; any other code is handled as kGivenDirectory.
  enum : uint16_t {
    kGivenDirectory = 0,  // the entry's directory (or the bare name)
    kBootRoot = 1,        // the root of the boot drive
    kSearchPath = 2,      // current directory, then PATH
    kWindowsDirectory = 3,
  };
  uint16_t location = 0;
  std::string name;
  std::string directory;
};

// The standard path search: `name` in the current directory, then along the directories of
// PATH; true with the path of the file found.
bool SearchEnvironmentPath(platform::Station& station, const std::string& name, std::string& found);

// Where a build looks for a listed file: the path to try (it may not exist).
using SystemFileLocator = void (*)(platform::Station& station, const SystemFileItem& entry,
                                   std::string& path);

class SystemFiles {
 public:
  enum : int { kErrorNone = 0, kErrorWrite = 1, kErrorMemory = 2 };

  // With a locator, files are looked for where it says and no location text is shown.
  SystemFiles(platform::Station& station, ReportSink& sink, SystemFileLocator locator = nullptr);

  // Writes the system files data file at `dataFilePath`; in view-only mode (show mode 3)
  // nothing is written or shown. `configured` is the configuration file's list (pass it
  // only when a file was loaded); empty, or a first entry without a name, means the default
  // list. A listed file that is missing is skipped. Non-zero on success; on 0, Error() says
  // why (kErrorWrite: "Error writing data file", else "Insufficient Memory").
  int Collect(std::string_view stationId, const std::string& dataFilePath,
              const std::vector<SystemFileItem>& configured, int showMode);

  int Error() const { return error_; }

  // The default list: autoexec.bat and config.sys at the boot root, win.ini and system.ini
  // in the Windows directory.
  static std::vector<SystemFileItem> DefaultList();

 private:
  void Locate(const SystemFileItem& entry, std::string& path, std::string& where);
  bool WriteEntryHeader(const SystemFileItem& entry, const std::string& path, uint16_t date,
                        uint16_t time, uint32_t size);
  bool CopyContents(const std::string& path, uint32_t size);

  platform::Station& station_;
  ReportSink& sink_;
  SystemFileLocator locator_;
  int error_ = kErrorNone;
  int showMode_ = 0;
  std::string dataFilePath_;
};

}  // namespace kvx
