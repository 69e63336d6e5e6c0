// The user interface: the output window, message boxes, prompts and the message pump.
// The console maps each to the terminal; a recording implementation serves tests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum : uint32_t {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class Ui {
 public:
  virtual ~Ui() = default;
  // A line appended to the output window's text; shown at once when the window is shown.
  virtual void AddLine(std::string_view line) = 0;
  virtual void ShowWindow(bool shown) = 0;
  virtual int MessageBox(std::string_view text, std::string_view caption, uint32_t type) = 0;
  // A question on the terminal; empty for Cancel or end of input.
  virtual std::optional<std::string> Prompt(std::string_view question) = 0;
  // Runs one round of the message pump: a pending close request is handed to the close
  // handler. Returns false once the application is ending. Costs no system call.
  virtual bool DispatchPending() = 0;
  virtual void Beep() = 0;
  virtual void DebugOutput(std::string_view text) = 0;  // OutputDebugString
  // A one-line note to the user outside the window (standard error on the console), for a
  // run that would otherwise end without a word.
  virtual void Notice(std::string_view line) { (void)line; }
  // A progress line of a long step, rewritten in place while it runs; an empty text clears
  // it. The console shows it only when standard error is a terminal.
  virtual void Progress(std::string_view text) { (void)text; }
  // After a run with the window kept open: waits for "exit", end of input or a close
  // request. Any other line is a menu command ("help", "about"), handed to the menu handler.
  virtual void WaitForExit() = 0;
  // RegisterClass of the main window's class; the console always has room for it.
  virtual bool RegisterWindowClass(std::string_view className) {
    (void)className;
    return true;
  }
  void SetMenuHandler(void (*handler)(void*, std::string_view command), void* context) {
    menuHandler_ = handler;
    menuContext_ = context;
  }
  // Called by DispatchPending for a close request (SIGINT on the console).
  void SetCloseHandler(void (*handler)(void*), void* context) {
    closeHandler_ = handler;
    closeContext_ = context;
  }

 protected:
  void (*closeHandler_)(void*) = nullptr;
  void* closeContext_ = nullptr;
  void (*menuHandler_)(void*, std::string_view) = nullptr;
  void* menuContext_ = nullptr;
};

// Keeps everything the program showed, for tests.
class RecordingUi : public Ui {
 public:
  struct Box {
    std::string caption, text;
    uint32_t type;
  };
  std::vector<std::string> lines;  // every AddLine, shown or not
  std::vector<Box> boxes;
  std::vector<std::string> prompts;
  std::vector<std::string> debug;
  std::vector<std::optional<std::string>> answers;  // given to Prompt in order; then Cancel
  std::vector<int> boxAnswers;                      // given to MessageBox in order; then IDOK
  bool shown = false;
  int beeps = 0;
  int closeRequests = 0;  // raised by RequestClose, handled at the next DispatchPending

  void AddLine(std::string_view line) override { lines.emplace_back(line); }
  void ShowWindow(bool s) override { shown = s; }
  int MessageBox(std::string_view text, std::string_view caption, uint32_t type) override;
  std::optional<std::string> Prompt(std::string_view question) override;
  bool DispatchPending() override;
  void Beep() override { ++beeps; }
  void DebugOutput(std::string_view text) override { debug.emplace_back(text); }
  std::vector<std::string> notices;
  void Notice(std::string_view line) override { notices.emplace_back(line); }
  std::vector<std::string> progress;  // every progress text, the clearing empty one too
  void Progress(std::string_view text) override { progress.emplace_back(text); }
  std::vector<std::string> menuCommands;  // typed in WaitForExit, in order, before "exit"
  void WaitForExit() override {
    for (const std::string& command : menuCommands)
      if (menuHandler_) menuHandler_(menuContext_, command);
  }
  void RequestClose() { ++closeRequests; }
  bool classRegistrationFails = false;
  bool RegisterWindowClass(std::string_view) override { return !classRegistrationFails; }

 private:
  size_t nextAnswer_ = 0, nextBoxAnswer_ = 0;
  int handledCloses_ = 0;
};

// The terminal as the window: shown lines go to standard output, message boxes and prompts
// to standard error, answers come from standard input line by line (end of input: Cancel).
// SIGINT becomes a close request that the next DispatchPending hands to the close handler;
// without a handler the application ends (DispatchPending returns false).
class ConsoleUi : public Ui {
 public:
  ConsoleUi();
  ~ConsoleUi() override;
  ConsoleUi(const ConsoleUi&) = delete;
  ConsoleUi& operator=(const ConsoleUi&) = delete;

  void AddLine(std::string_view line) override;
  void ShowWindow(bool shown) override;
  int MessageBox(std::string_view text, std::string_view caption, uint32_t type) override;
  std::optional<std::string> Prompt(std::string_view question) override;
  bool DispatchPending() override;
  void Beep() override;
  void DebugOutput(std::string_view text) override;
  void Notice(std::string_view line) override;
  void Progress(std::string_view text) override;
  void WaitForExit() override;

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::optional<std::string> ReadAnswer();
  void ClearProgress();
  bool progressShown_ = false;
  std::optional<bool> progressTerminal_;  // standard error is a terminal
  int64_t progressStart_ = -1;  // steady-clock milliseconds: the first progress of the step
  int64_t progressAt_ = 0;      // and the last line shown
  std::vector<std::string> lines_;
  size_t printed_ = 0;  // lines already written to standard output
  bool shown_ = false;
  bool ending_ = false;
  bool inputEnded_ = false;
};

}  // namespace platform
