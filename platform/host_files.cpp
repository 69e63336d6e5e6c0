/*
 * Reads host files in pieces through C streams and lists folders with POSIX calls. A reader is of
 * use once Open succeeds; Read, Skip and Rewind then share the position of that one stream, which
 * the next Open or the destructor closes.
 */
#include "platform/host_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {

HostFileReader::~HostFileReader() {
  if (file_) std::fclose(file_);
}

bool HostFileReader::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  failed_ = false;
  if (path == "-") {
    // Standard input may be a pipe, which cannot seek, so Rewind and Skip work on a temporary copy
    // that disappears once closed.
    file_ = std::tmpfile();
    if (!file_) return false;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
      if (std::fwrite(buffer, 1, got, file_) != got) return false;
    }
    if (std::ferror(stdin)) return false;
  } else {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return false;
  }
  struct stat st;
  if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
  return Rewind();
}

size_t HostFileReader::Read(uint8_t* out, size_t n) {
  if (!file_) return 0;
  const size_t got = std::fread(out, 1, n, file_);
  if (got < n && std::ferror(file_)) failed_ = true;
  return got;
}

bool HostFileReader::Rewind() {
  if (!file_) return false;
  // Clears the stream's own end and error marks; failed_ stays set until the next Open.
  std::clearerr(file_);
  return fseeko(file_, 0, SEEK_SET) == 0;
}

uint64_t HostFileReader::Skip(uint64_t n) {
  if (!file_) return 0;
  const off_t at = ftello(file_);
  if (at < 0 || !size_) return 0;
  // A seek past the end would succeed, so the step is cut to what is left: at 90 of 100 bytes,
  // Skip(25) moves 10 and returns 10.
  const uint64_t left = *size_ > static_cast<uint64_t>(at) ? *size_ - static_cast<uint64_t>(at) : 0;
  const uint64_t skipped = std::min(n, left);
  if (fseeko(file_, static_cast<off_t>(skipped), SEEK_CUR) != 0) return 0;
  return skipped;
}

bool IsHostFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> HostFolderFiles(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    struct stat st;
    const std::string full = path + "/" + e->d_name;
    // lstat describes a link itself, so a link to a regular file fails S_ISREG.
    if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
