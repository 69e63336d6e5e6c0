// Pinned last-write times of a station's files.
//
// A copy or a checkout gives every file of a station the host's time of the copy, which the
// software and system-file records would carry. filetimes.lst, beside attributes.lst, pins
// them: one line per file or folder, "<YYYY-MM-DD HH:MM:SS> <path below the station
// directory>" in the station's local time; a folder's line covers everything below it that
// has no line of its own ("drives" covers every drive). A pinned time replaces the host time
// only when the host time lies after the station clock's fixed now: no program of the
// station can have written the file then, while a file a program writes gets the station
// clock's time and keeps it.
#pragma once
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/types.h"

namespace platform {

// A host file time as a FileTime.
FileTime HostFileTime(const timespec& time);

class FileTimePins {
 public:
  // Reads filetimes.lst of the station folder `directory` (never through a link). Null `out`
  // without a list; false with `error` ("filetimes.lst:3: ...") on a malformed line. `fixedNow` (UTC seconds) is the station clock's fixed time; without
  // one nothing is replaced.
  static bool Load(const std::string& directory, std::optional<int64_t> fixedNow,
                   int32_t utcOffsetMinutes, std::shared_ptr<const FileTimePins>& out,
                   std::string& error);
  // The same from the text of a list.
  static bool Parse(std::string_view text, std::optional<int64_t> fixedNow,
                    int32_t utcOffsetMinutes, std::shared_ptr<const FileTimePins>& out,
                    std::string& error);

  // The time of `name` in the folder whose key is `folderKey` (the upper-case path below the
  // station directory, "DRIVES/C/WINDOWS"), given its host time.
  FileTime TimeOf(std::string_view folderKey, std::string_view name, const timespec& host) const;

  // Whether a host time is one that a pinned time replaces.
  bool Replaces(const timespec& host) const { return now_ && host.tv_sec > *now_; }
  // The pinned time (UTC seconds) of a key, from its own line or its nearest folder's.
  std::optional<int64_t> PinnedTime(std::string_view key) const;
  // Whether a line names exactly `key`.
  bool Pins(std::string_view key) const { return times_.count(std::string(key)) != 0; }

  struct Line {
    int number;
    std::string path;  // as written
    std::string key;
  };
  const std::vector<Line>& Lines() const { return lines_; }

 private:
  std::optional<int64_t> now_;
  std::unordered_map<std::string, int64_t> times_;  // key -> UTC seconds
  std::vector<Line> lines_;
};

// What the station check reports of the file times: files whose host time a pin would
// replace but that no line covers (runs then depend on when the station was copied), and the
// lines that name nothing of the station. The walk covers drives/ and servers/, never follows
// a link, and stops after `limit` entries.
struct FileTimeReport {
  size_t unpinned = 0;
  std::string firstUnpinned;  // path below the station directory
  std::vector<const FileTimePins::Line*> unusedLines;
  bool cut = false;  // the walk stopped at the limit
};
FileTimeReport CheckFileTimes(const std::string& directory, const FileTimePins* pins,
                              int64_t fixedNow, size_t limit);

}  // namespace platform
