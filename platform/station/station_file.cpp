#include "platform/station/station_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/station/confined_open.h"

namespace platform {

bool ReadStationFile(const std::string& directory, const std::string& relative, Bytes& out,
                     bool& exists, size_t maxSize) {
  exists = false;
  out.clear();
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t end = relative.find_first_of("/\\", pos);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(pos, end - pos);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
      return false;
    parts.push_back(part);
    pos = end + 1;
  }
  const UniqueFd station = OpenStationFolder(directory);
  const UniqueFd folder = OpenExactFolder(station.get(), parts, parts.size() - 1);
  UniqueFd file = OpenInFolder(folder.get(), parts.back(), O_RDONLY);
  if (!file.valid()) return false;
  const int fd = file.release();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  exists = true;
  if (static_cast<uint64_t>(st.st_size) > maxSize) {
    close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out.resize(got);
  return got == static_cast<size_t>(st.st_size);
}

}  // namespace platform
