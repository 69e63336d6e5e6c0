// The report sink: every report and progress line goes through AddLine to the output window.
#pragma once
#include <string_view>

#include "framework/format.h"

namespace platform {
class Ui;
}

namespace kvx {

class ReportSink {
 public:
  // `window` is the output window's text control; null for a sink that shows nothing but
  // still lets pending messages run through `pump`.
  explicit ReportSink(platform::Ui* window, platform::Ui* pump = nullptr)
      : window_(window), pump_(pump ? pump : window) {}

  template <typename... Args>
  void AddLine(std::string_view format, const Args&... args) {
    AddText(Format(format, args...));
  }
  // Appends an already formatted line (cut to 1023 characters) and dispatches messages.
  void AddText(std::string line);
  platform::Ui* window() const { return window_; }

 private:
  platform::Ui* window_;
  platform::Ui* pump_;
};

}  // namespace kvx
