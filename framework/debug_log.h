// The debug log. Off unless KESTADBG is "1" (debugger output), "2" (KESTA.DBG in the current
// directory, opened for each line) or "3" (both).
#pragma once
#include <string_view>

#include "framework/format.h"

namespace platform {
class Station;
}

namespace kvx {

class DebugLog {
 public:
  // Reads KESTADBG from the station's environment; with a program name, writes the
  // separator line and "**** %s starting on %s : %s".
  static void Start(platform::Station& station, const char* programName);
  // Logging off, no station: the state at program start.
  static void Reset();
  static bool Enabled() { return enabled_; }
  static void Write(const std::string& text);

 private:
  static inline bool enabled_ = false;
  static inline bool toDebugger_ = false;
  static inline bool toFile_ = false;
  static inline platform::Station* station_ = nullptr;
};

// Formats and logs one line; returns 0. The arguments are not formatted while logging is off.
template <typename... Args>
int LogMessage(std::string_view format, const Args&... args) {
  if (!DebugLog::Enabled()) return 0;
  DebugLog::Write(Format(format, args...));
  return 0;
}

}  // namespace kvx
