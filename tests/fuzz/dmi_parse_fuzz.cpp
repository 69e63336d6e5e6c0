// The DMI parts on any packed row buffer: the kind the first byte chooses parses the rest,
// shows it and writes it, the motherboard looking its FRU rows up in the same bytes. Nothing
// reads past the buffer.
#include <cstdint>
#include <vector>

#include "dmi/dmi_base.h"
#include "dmi/dmi_part.h"
#include "dmi_fuzz_station.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/files.h"

namespace {

// Records go nowhere: the target is about reading the rows, not the disk.
class Discard : public platform::Stream {
 public:
  size_t Write(const void*, size_t, size_t count) override { return count; }
  size_t Read(void*, size_t, size_t) override { return 0; }
  bool Gets(std::string&, size_t) override { return false; }
  int Flush() override { return 0; }
  int Close() override { return 0; }
  bool Error() const override { return false; }
  bool Eof() const override { return true; }
  int Seek(int64_t, int) override { return 0; }
  int64_t Tell() override { return 0; }
  void SetUnbuffered() override {}
};

class DiscardFiles : public platform::Files {
 public:
  std::vector<std::string> GetLogicalDriveStrings() override { return {}; }
  uint32_t GetDriveType(std::string_view) override { return 0; }
  std::optional<platform::DiskFreeSpaceEx> GetDiskFreeSpaceEx(std::string_view) override { return {}; }
  std::optional<platform::DiskFreeSpace> GetDiskFreeSpace(std::string_view) override { return {}; }
  std::unique_ptr<platform::FindHandle> FindFirstFile(std::string_view, long*) override { return nullptr; }
  std::optional<uint32_t> GetFileAttributes(std::string_view) override { return {}; }
  bool SetFileAttributes(std::string_view, uint32_t) override { return false; }
  std::unique_ptr<platform::Stream> Open(std::string_view, std::string_view, long*) override {
    return std::make_unique<Discard>();
  }
  bool DeleteFile(std::string_view) override { return false; }
  bool MoveFile(std::string_view, std::string_view) override { return false; }
  bool CreateDirectory(std::string_view) override { return false; }
  bool RemoveDirectory(std::string_view) override { return false; }
  std::string GetCurrentDirectory() override { return "C:\\"; }
  bool SetCurrentDirectory(std::string_view) override { return false; }
  long GetLastError() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  dmi_fuzz::FuzzStation& station = dmi_fuzz::Station();
  const int type = data[0] % kvx::kDmiPartTypes;
  // An exact copy, so that a read one byte past the input is caught.
  std::vector<uint8_t> bytes(data + 1, data + size);
  kvx::CDMIBase base(station);
  auto fru = kvx::CreateFruPart(&base);
  fru->Parse(bytes.data(), bytes.size());
  base.SetFruPart(std::move(fru));

  kvx::ReportSink sink(nullptr);
  static DiscardFiles files;
  kvx::InventoryFile file(files, "C:\\PARSE.NDH");
  file.Open();
  auto part = kvx::CreateDmiPart(type, &base);
  part->Parse(bytes.data(), bytes.size());
  part->Display(sink);
  part->Write(file);
  file.Close();
  return 0;
}
