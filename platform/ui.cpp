#include "platform/ui.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace platform {

int RecordingUi::MessageBox(std::string_view text, std::string_view caption, uint32_t type) {
  boxes.push_back(Box{std::string(caption), std::string(text), type});
  if (nextBoxAnswer_ < boxAnswers.size()) return boxAnswers[nextBoxAnswer_++];
  return IDOK;
}

std::optional<std::string> RecordingUi::Prompt(std::string_view question) {
  prompts.emplace_back(question);
  if (nextAnswer_ < answers.size()) return answers[nextAnswer_++];
  return std::nullopt;
}

bool RecordingUi::DispatchPending() {
  while (handledCloses_ < closeRequests) {
    ++handledCloses_;
    if (!closeHandler_) return false;
    closeHandler_(closeContext_);
  }
  return true;
}

namespace {

// Set by the SIGINT handler, read by DispatchPending: one atomic load per round.
std::atomic<bool> g_closeRequested{false};
std::atomic<int> g_consoles{0};
struct sigaction g_previous {};

void OnInterrupt(int) { g_closeRequested.store(true, std::memory_order_relaxed); }

}  // namespace

ConsoleUi::ConsoleUi() {
  if (g_consoles.fetch_add(1) == 0) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previous);
  }
}

ConsoleUi::~ConsoleUi() {
  ClearProgress();
  if (g_consoles.fetch_sub(1) == 1) sigaction(SIGINT, &g_previous, nullptr);
}

void ConsoleUi::AddLine(std::string_view line) {
  lines_.emplace_back(line);
  if (shown_) {
    ClearProgress();
    for (; printed_ < lines_.size(); ++printed_) std::cout << lines_[printed_] << '\n';
    std::cout.flush();
  }
}

void ConsoleUi::ShowWindow(bool shown) {
  shown_ = shown;
  if (shown_ && printed_ < lines_.size()) {
    ClearProgress();
    for (; printed_ < lines_.size(); ++printed_) std::cout << lines_[printed_] << '\n';
    std::cout.flush();
  }
}

std::optional<std::string> ConsoleUi::ReadAnswer() {
  if (inputEnded_) return std::nullopt;
  std::string line;
  if (!std::getline(std::cin, line)) {
    inputEnded_ = true;
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int ConsoleUi::MessageBox(std::string_view text, std::string_view caption, uint32_t type) {
  ClearProgress();
  std::cout.flush();
  std::cerr << caption << ": " << text << '\n';
  uint32_t buttons = type & 0xF;
  if (buttons != MB_YESNO && buttons != MB_OKCANCEL) {
    std::cerr.flush();
    return IDOK;
  }
  if (isatty(STDIN_FILENO)) std::cerr << (buttons == MB_YESNO ? "[yes/no] " : "[ok/cancel] ");
  std::cerr.flush();
  auto answer = ReadAnswer();
  auto first = [&](char c) {
    return answer && !answer->empty() && ((*answer)[0] == c || (*answer)[0] == c - 'a' + 'A');
  };
  if (buttons == MB_YESNO) return first('y') ? IDYES : IDNO;
  if (!answer || first('c')) return IDCANCEL;
  return IDOK;
}

std::optional<std::string> ConsoleUi::Prompt(std::string_view question) {
  ClearProgress();
  std::cout.flush();
  std::cerr << question << '\n';
  std::cerr.flush();
  return ReadAnswer();
}

bool ConsoleUi::DispatchPending() {
  if (g_closeRequested.load(std::memory_order_relaxed) && g_closeRequested.exchange(false)) {
    if (closeHandler_) {
      closeHandler_(closeContext_);
    } else {
      ending_ = true;
    }
  }
  return !ending_;
}

void ConsoleUi::Beep() {
  std::cerr << '\a';
  std::cerr.flush();
}

void ConsoleUi::DebugOutput(std::string_view text) {
  ClearProgress();
  std::cerr << text;
  std::cerr.flush();
}

void ConsoleUi::Notice(std::string_view line) {
  ClearProgress();
  std::cout.flush();
  std::cerr << line << '\n';
  std::cerr.flush();
}

void ConsoleUi::Progress(std::string_view text) {
  if (text.empty()) return ClearProgress();
  // Asked once: the walk reports every folder, and standard error stays what it is.
  if (!progressTerminal_) progressTerminal_ = isatty(STDERR_FILENO) != 0;
  if (!*progressTerminal_) return;
  // A few updates a second are enough to follow; more would cost the walk its speed.
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  // A step that ends quickly shows nothing: the line appears once the step has run a while.
  if (progressStart_ < 0) progressStart_ = now;
  if (now - progressStart_ < 250) return;
  if (progressShown_ && now - progressAt_ < 100) return;
  progressAt_ = now;
  // One line that never wraps, or the next rewrite would leave the wrapped part behind.
  size_t width = 80;
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) width = size.ws_col;
  std::cout.flush();
  std::cerr << '\r' << text.substr(0, width - 1) << "\x1b[K";
  std::cerr.flush();
  progressShown_ = true;
}

void ConsoleUi::ClearProgress() {
  progressStart_ = -1;
  if (!progressShown_) return;
  progressShown_ = false;
  std::cerr << "\r\x1b[K";
  std::cerr.flush();
}

void ConsoleUi::WaitForExit() {
  ClearProgress();
  std::cout.flush();
  // No run is in progress now, so a close request is granted: SIGINT ends the wait. The
  // handler is installed without SA_RESTART here so that a read waiting for input returns.
  struct sigaction waiting {};
  struct sigaction during {};
  waiting.sa_handler = OnInterrupt;
  sigemptyset(&waiting.sa_mask);
  sigaction(SIGINT, &waiting, &during);
  while (!g_closeRequested.exchange(false)) {
    auto line = ReadAnswer();
    if (!line) break;
    std::string_view l = *line;
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l == "exit") break;
    if (!l.empty() && menuHandler_) menuHandler_(menuContext_, l);
  }
  sigaction(SIGINT, &during, nullptr);
}

}  // namespace platform
