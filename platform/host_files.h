// Host files and folders for the command-line tools (plndump and plndiff read data files
// wherever the user keeps them): a file read in pieces, and the files of a folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class HostFileReader {
 public:
  HostFileReader() = default;
  HostFileReader(const HostFileReader&) = delete;
  HostFileReader& operator=(const HostFileReader&) = delete;
  ~HostFileReader();

  // Opens `path` for reading; "-" is standard input, copied aside first so that it can be
  // read again. False when it cannot be read (missing, a folder, no permission).
  bool Open(const std::string& path);
  // Up to `n` bytes; 0 at the end or after a read error.
  size_t Read(uint8_t* out, size_t n);
  bool Rewind();
  // Passes over `n` bytes without reading them; returns how many there were.
  uint64_t Skip(uint64_t n);
  std::optional<uint64_t> Size() const { return size_; }
  bool Failed() const { return failed_; }

 private:
  std::FILE* file_ = nullptr;
  std::optional<uint64_t> size_;
  bool failed_ = false;
};

bool IsHostFolder(const std::string& path);
// The regular files of a folder by name, sorted; links are left out. Empty when the folder
// cannot be read.
std::vector<std::string> HostFolderFiles(const std::string& path);

}  // namespace platform
