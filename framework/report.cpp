#include "framework/report.h"

#include <algorithm>

#include "platform/ui.h"

namespace kvx {

namespace {
constexpr size_t kLineBuffer = 1024;  // the formatting buffer, its NUL included
}

void ReportSink::AddText(std::string line) {
  // The line is a C text: it ends at a NUL, and what does not fit the buffer is cut.
  size_t end = line.find('\0');
  if (end == std::string::npos) end = line.size();
  line.resize(std::min(end, kLineBuffer - 1));
  if (window_) window_->AddLine(line);
  // One round of the message pump per line, so the window repaints during long steps.
  if (pump_) pump_->DispatchPending();
}

}  // namespace kvx
