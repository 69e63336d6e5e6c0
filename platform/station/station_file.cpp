/*
 * Reads whole files below a station folder into memory, with two overloads that report presence
 * apart from success. One takes an open folder and a single name and turns error numbers into
 * messages; the other splits a relative path, walks it from the station folder and gives no reason
 * for a failure.
 */
#include "platform/station/station_file.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "platform/station/confined_open.h"

namespace platform {

bool ReadStationFile(int stationFd, const std::string& name, std::string& text, bool& exists,
                     std::string& error, size_t maxSize, std::string_view limitNote) {
  const int why = ReadWholeFile(stationFd, name, text, maxSize);
  exists = why != ENOENT;
  if (why == 0) return true;
  if (why == ELOOP) {
    error = name + ": a symbolic link, not read";
  } else if (why != ENOENT) {
    error = name + ": cannot be read";
    if (why == EFBIG) error += limitNote;
  }
  return false;
}

bool ReadStationFile(const std::string& directory, const std::string& relative, Bytes& out,
                     bool& exists, size_t maxSize) {
  exists = false;
  out.clear();
  std::vector<std::string> parts;
  size_t pos = 0;
  // The loop also runs when pos equals the size, so "" and "rom/" end in an empty part and are
  // refused, as "/rom" is at its start. After the loop parts therefore has at least one element,
  // which parts.size() - 1 and parts.back() need.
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
  const UniqueFd file = OpenInFolder(folder.get(), parts.back(), O_RDONLY);
  if (!file.valid()) return false;
  exists = true;
  std::string data;
  if (ReadOpenFile(file.get(), data, maxSize) != 0) return false;
  out.assign(data.begin(), data.end());
  return true;
}

}  // namespace platform
