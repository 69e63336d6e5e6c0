// The inventory data file: the 120-byte header and the value records of the hardware and DMI
// hardware data files. Every record is flushed as it is written.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class Files;
class Stream;
}  // namespace platform

namespace kvx {

constexpr size_t kFileHeaderSize = 120;
constexpr size_t kRecordHeaderSize = 13;
constexpr uint64_t kDmiCollectMask = 0x8000000006443CF7ull;

class InventoryFile {
 public:
  InventoryFile(platform::Files& files, std::string path);
  ~InventoryFile();
  InventoryFile(const InventoryFile&) = delete;
  InventoryFile& operator=(const InventoryFile&) = delete;

  int Open();  // binary append
  // One value record. Length 0 asks for the text's own length after trailing blanks are
  // trimmed (never its first character); a given length keeps the blanks but never goes past
  // the text, and no record holds more than 65535 bytes. A null text or n = 0 writes nothing
  // and succeeds; a failed write or flush fails.
  int PutValue(uint8_t partId, uint8_t instance, uint8_t attribute, const char* text,
               uint16_t length = 0);
  int PutValue(uint8_t partId, uint8_t instance, uint8_t attribute, const std::string& text,
               uint16_t length = 0) {
    return PutValue(partId, instance, attribute, text.c_str(), length);
  }
  int Close();
  int IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }
  // The open stream, for writers of their own record layouts (software, system files).
  platform::Stream* stream() { return stream_.get(); }

 private:
  platform::Files& files_;
  int open_ = 0;
  std::unique_ptr<platform::Stream> stream_;
  std::string path_;
};

// Builds the 120-byte header: "PLN", version 1, the identifier (at most 12 characters,
// stopping at its end, zero padded) and the mask most significant byte first.
std::string BuildFileHeader(std::string_view stationId, uint64_t collectMask);
// Appends the header to `path` unbuffered, as one item. Non-zero when it was written.
int WriteFileHeader(platform::Files& files, const std::string& path, std::string_view stationId,
                    uint64_t collectMask);

}  // namespace kvx
