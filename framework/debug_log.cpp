/*
 * Decides at start where debug lines go and sends later lines there. Start turns the environment
 * setting into static flags shared by the whole program. LogMessage tests them before it formats,
 * and Write passes the finished line to the debugger, the file or both. The station pointer is
 * borrowed, so the station must outlive logging, or Reset must be called first.
 */
#include "framework/debug_log.h"

#include "platform/station.h"

namespace kvx {

void DebugLog::Start(platform::Station& station, const char* programName) {
  // The switch below only turns flags on, so those of an earlier Start must be cleared first.
  Reset();
  station_ = &station;
  std::optional<std::string> value = station.system().GetEnvironmentVariable("KESTADBG");
  // Exactly one character counts: "10" or an empty value leaves logging off.
  if (value && value->size() == 1) {
    switch ((*value)[0]) {
      case '1':
        enabled_ = toDebugger_ = true;
        break;
      case '2':
        enabled_ = toFile_ = true;
        break;
      case '3':
        enabled_ = toDebugger_ = toFile_ = true;
        break;
      default:
        break;
    }
  }
  if (programName && enabled_) {
    platform::SystemTime now = station.clock().GetLocalTime();
    std::string date = Format("%02d/%02d/%02d", now.month, now.day, now.year % 100);
    std::string time = Format("%02d:%02d:%02d", now.hour, now.minute, now.second);
    LogMessage("\n-----------------------------------------------------------------");
    LogMessage("**** %s starting on %s : %s", programName, date, time);
  }
}

void DebugLog::Reset() {
  enabled_ = toDebugger_ = toFile_ = false;
  station_ = nullptr;
}

void DebugLog::Write(const std::string& text) {
  if (!enabled_ || !station_) return;
  if (toDebugger_) station_->ui().DebugOutput(text + "\n\r");
  if (toFile_) {
    // Opened for each line, so the file holds every line written before a crash.
    auto file = station_->files().Open("KESTA.DBG", "a+");
    if (!file) return;
    std::string line = text + "\n";
    file->Write(line.data(), 1, line.size());
    file->Close();
  }
}

}  // namespace kvx
