// A read-only stream over bytes in memory, read as fgets and fread read a file.
#pragma once
#include <cstring>
#include <string>

#include "platform/files.h"

namespace kvx::testing {

// Bytes are handed out once, front to back, since Seek fails.
class MemoryStream : public platform::Stream {
 public:
  explicit MemoryStream(std::string data, bool failAtEnd = false)
      : data_(std::move(data)), failAtEnd_(failAtEnd) {}

  size_t Write(const void*, size_t, size_t) override { return 0; }
  size_t Read(void* out, size_t size, size_t count) override {
    if (size == 0) return 0;
    // Counts whole items: with 10 bytes, size 4 and count 3 it gives 2 items, leaves the last 2
    // bytes unread and marks the end.
    size_t items = std::min(count, (data_.size() - pos_) / size);
    std::memcpy(out, data_.data() + pos_, items * size);
    pos_ += items * size;
    if (items < count) AtEnd();
    return items;
  }
  bool Gets(std::string& line, size_t max) override {
    line.clear();
    if (max < 2 || pos_ >= data_.size()) {
      AtEnd();
      return false;
    }
    // Stops after max - 1 characters, so a max of 512 gives pieces of at most 511, and keeps the
    // line feed. A last line without one still returns true.
    while (pos_ < data_.size() && line.size() < max - 1) {
      char c = data_[pos_++];
      line += c;
      if (c == '\n') break;
    }
    return true;
  }
  int Flush() override { return 0; }
  int Close() override { return 0; }
  bool Error() const override { return error_; }
  bool Eof() const override { return eof_; }
  int Seek(int64_t, int) override { return -1; }
  int64_t Tell() override { return static_cast<int64_t>(pos_); }
  void SetUnbuffered() override {}

 private:
  // Raises the error, if asked for, together with the end, so a reader gets the data before it
  // sees the failure.
  void AtEnd() {
    eof_ = true;
    if (failAtEnd_) error_ = true;
  }
  std::string data_;
  size_t pos_ = 0;
  bool failAtEnd_;
  bool eof_ = false, error_ = false;
};

}  // namespace kvx::testing
