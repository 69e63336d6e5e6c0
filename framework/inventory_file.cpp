#include "framework/inventory_file.h"

#include <algorithm>
#include <string_view>

#include "platform/files.h"

namespace kvx {

InventoryFile::InventoryFile(platform::Files& files, std::string path)
    : files_(files), path_(std::move(path)) {}

InventoryFile::~InventoryFile() {
  if (open_ && stream_) stream_->Close();
}

int InventoryFile::Open() {
  stream_ = files_.Open(path_, "ab");
  open_ = stream_ ? 1 : 0;
  return open_;
}

int InventoryFile::PutValue(uint8_t partId, uint8_t instance, uint8_t attribute, const char* text,
                            uint16_t length) {
  if (!text) return 1;
  // The record is written straight from the text: trimming only shortens the length.
  std::string_view value(text);
  size_t n;
  if (length == 0) {
    // Trailing blanks go, but never the first character: "   " keeps one blank.
    n = value.size();
    while (n > 1 && value[n - 1] == ' ') --n;
  } else {
    // A given length longer than the text would make the record claim bytes it does not
    // hold; the record carries what the text has.
    n = std::min<size_t>(length, value.size());
  }
  // The length field has 16 bits: a longer value keeps its first 65535 bytes rather than
  // leave a record that claims fewer bytes than follow it.
  n = std::min<size_t>(n, 0xFFFF);
  if (n == 0) return 1;
  if (!stream_) return 0;

  uint8_t header[kRecordHeaderSize] = {};
  header[0] = partId;
  header[1] = instance;
  header[10] = attribute;
  header[11] = static_cast<uint8_t>(n & 0xFF);
  header[12] = static_cast<uint8_t>(n >> 8);
  // A flush that fails means the bytes never reached the disk: the record is not written.
  if (stream_->Write(header, sizeof header, 1) != 1) return 0;
  if (stream_->Flush() != 0) return 0;
  if (stream_->Write(value.data(), n, 1) != 1) return 0;
  if (stream_->Flush() != 0) return 0;
  return 1;
}

int InventoryFile::Close() {
  if (!stream_) return 0;
  int flushed = stream_->Flush();
  int closed = stream_->Close();
  // The stream is gone either way; a failed close keeps the open flag set but is never
  // closed a second time.
  stream_.reset();
  if (flushed != 0 || closed != 0) return 0;
  open_ = 0;
  return 1;
}

std::string BuildFileHeader(std::string_view stationId, uint64_t collectMask) {
  std::string header(kFileHeaderSize, '\0');
  header[0] = 'P';
  header[1] = 'L';
  header[2] = 'N';
  header[3] = 1;
  for (size_t i = 0; i < 12 && i < stationId.size() && stationId[i] != '\0'; ++i)
    header[4 + i] = stationId[i];
  for (int i = 0; i < 8; ++i)
    header[16 + i] = static_cast<char>((collectMask >> (56 - 8 * i)) & 0xFF);
  return header;
}

int WriteFileHeader(platform::Files& files, const std::string& path, std::string_view stationId,
                    uint64_t collectMask) {
  std::string header = BuildFileHeader(stationId, collectMask);
  auto stream = files.Open(path, "ab");
  if (!stream) return 0;
  stream->SetUnbuffered();
  size_t written = stream->Write(header.data(), header.size(), 1);
  stream->Close();
  return written == 1 ? 1 : 0;
}

}  // namespace kvx
