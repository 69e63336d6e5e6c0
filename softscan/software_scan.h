// The software scan: walks every fixed drive of the station depth first and writes one
// record per file whose extension is in the list (name, directory, size, FAT date and time).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Station;
class Stream;
}  // namespace platform

namespace kvx {

class ReportSink;

class SoftwareScan {
 public:
  SoftwareScan(platform::Station& station, ReportSink& sink);

  // Scans the fixed drives and writes the software data file at `dataFilePath` (nothing is
  // written in view-only mode, show mode 3). `extensions` is FILEEXTENSIONS of a loaded
  // configuration file (pass it only when a file was loaded); empty means EXE, COM and BAT.
  // The counts are stored on every path. Non-zero on success; on 0, WriteError() tells a failed
  // header write from anything else (out of memory, the file could not be opened).
  int StartScan(uint32_t* filesScanned, uint32_t* filesFound, std::string_view stationId,
                const std::string& dataFilePath, const std::vector<std::string>& extensions,
                int showMode);

  // Scans `directory` (ending in a backslash) and its subdirectories.
  void ReadDir(const std::string& directory);

  // 1 after any failed write into the data file, else 0.
  int WriteError() const { return writeError_; }
  uint32_t FilesScanned() const { return filesScanned_; }
  uint32_t FilesFound() const { return filesFound_; }

  // True when `name` matches `extensions`: everything after its first dot equals an entry
  // without regard to case, or an entry is "*" (which also matches names without a dot).
  static bool MatchesExtension(std::string_view name, const std::vector<std::string>& extensions);

 private:
  bool WriteRecord(const std::string& directory, const std::string& name, uint64_t size,
                   uint16_t date, uint16_t time);

  platform::Station& station_;
  ReportSink& sink_;
  int writeError_ = 0;
  int showMode_ = 0;
  uint32_t filesScanned_ = 0;
  uint32_t filesFound_ = 0;
  std::vector<std::string> extensions_;
  std::string dataFilePath_;
  platform::Stream* out_ = nullptr;  // the open data file while a writing scan runs
};

}  // namespace kvx
