/*
 * Exercises the two user interfaces of a station: RecordingUi, which plays back prepared answers
 * and records what it was asked, and ConsoleUi, which works on standard input, output and error.
 * Input comes from a string put behind std::cin, output is captured or read back through ErrorTo,
 * and SIGINT is raised in the test process itself. These belong to the whole process, so a test
 * that swaps one has to put it back before it ends.
 */
#include "platform/ui.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <sstream>

#include "station_fixture.h"

using namespace platform;

namespace {

// The context must point to an int that lives as long as the handler is set.
void CountClose(void* context) { ++*static_cast<int*>(context); }

TEST(RecordingUi, AnswersInOrderThenCancelAndHandlesCloseRequests) {
  RecordingUi ui;
  // A nullopt in the list is a Cancel for that one prompt; once the list is used up, further
  // prompts are cancelled as well.
  ui.answers = {std::string("Sales"), std::nullopt};
  ui.boxAnswers = {IDNO};
  EXPECT_EQ(ui.Prompt("Department"), "Sales");
  EXPECT_EQ(ui.Prompt("Location"), std::nullopt);
  EXPECT_EQ(ui.Prompt("Asset tag"), std::nullopt);
  EXPECT_EQ(ui.MessageBox("Continue?", "KVX Inventory Agent", MB_YESNO), IDNO);
  // The one box answer went to the question before, so a plain OK box must answer IDOK without
  // one.
  EXPECT_EQ(ui.MessageBox("Done", "KVX Inventory Agent", MB_OK), IDOK);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].caption, "KVX Inventory Agent");
  EXPECT_EQ(ui.prompts.size(), 3u);

  int closes = 0;
  ui.SetCloseHandler(CountClose, &closes);
  EXPECT_TRUE(ui.DispatchPending());
  ui.RequestClose();
  EXPECT_TRUE(ui.DispatchPending());
  // One request makes one call: the second dispatch finds nothing left, and closes stays at 1.
  // With a handler set, the program goes on.
  EXPECT_TRUE(ui.DispatchPending());
  EXPECT_EQ(closes, 1);
}

TEST(ConsoleUi, InterruptBecomesACloseRequestAtTheNextDispatch) {
  // Must exist before SIGINT is raised, since the default action of that signal would end the test
  // program.
  ConsoleUi ui;
  int closes = 0;
  ui.SetCloseHandler(CountClose, &closes);
  EXPECT_TRUE(ui.DispatchPending());
  ::raise(SIGINT);
  // raise() returns after the signal has been handled, so a count of 0 shows that the callback is
  // not run from the signal handler but waits for the dispatch.
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(ui.DispatchPending());
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(ui.DispatchPending());
  EXPECT_EQ(closes, 1);
  ui.SetCloseHandler(nullptr, nullptr);
  ::raise(SIGINT);
  EXPECT_FALSE(ui.DispatchPending());  // nobody refuses it: the program ends
}

TEST(ConsoleUi, InterruptAfterTheRunEndsTheWaitForExit) {
  std::istringstream input("help\nexit\n");
  std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
  ConsoleUi ui;
  int commands = 0;
  ui.SetMenuHandler([](void* context, std::string_view) { ++*static_cast<int*>(context); },
                    &commands);
  ::raise(SIGINT);
  ui.WaitForExit();  // returns at once: the close is granted
  EXPECT_EQ(commands, 0);
  ui.WaitForExit();  // the request was used up: reads up to "exit"
  // The handler got "help" alone; "exit" ends the wait and is not passed on as a command.
  EXPECT_EQ(commands, 1);
  // Has to happen before input goes out of scope, or std::cin would keep a pointer to a destroyed
  // buffer.
  std::cin.rdbuf(saved);
}

TEST(ConsoleUi, HiddenLinesAreKeptAndShownLater) {
  ConsoleUi ui;
  testing::internal::CaptureStdout();
  ui.AddLine("first");
  // Showing the window prints the line held back so far; the next one goes straight out. Lines()
  // holds both, whatever has been printed.
  ui.ShowWindow(true);
  ui.AddLine("second");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "first\nsecond\n");
  EXPECT_EQ(ui.Lines().size(), 2u);
}

TEST(ConsoleUi, DialogsGoToStandardErrorAndReadAnswersFromInput) {
  // Read in order: "Sales" loses its carriage return, "yes" answers the first question, and the
  // empty line accepts "Retry?" with OK. WaitForExit then passes over "not yet" and takes "exit"
  // despite the blanks around it.
  std::istringstream input("Sales\r\nyes\n\nnot yet\n  exit  \nafter\n");
  std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
  ConsoleUi ui;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ui.Prompt("Department:"), "Sales");
  EXPECT_EQ(ui.MessageBox("Continue?", "KVX Inventory Agent", MB_YESNO), IDYES);
  EXPECT_EQ(ui.MessageBox("Saved.", "KVX Inventory Agent", MB_OK), IDOK);  // asks nothing
  EXPECT_EQ(ui.MessageBox("Retry?", "KVX Inventory Agent", MB_OKCANCEL), IDOK);
  ui.WaitForExit();
  std::string rest;
  std::getline(std::cin, rest);
  // The wait must stop right after its own line and leave the rest of the input to others.
  EXPECT_EQ(rest, "after");
  EXPECT_EQ(ui.Prompt("Location:"), std::nullopt);  // end of input is Cancel
  EXPECT_EQ(ui.MessageBox("Again?", "KVX Inventory Agent", MB_OKCANCEL), IDCANCEL);
  std::cin.rdbuf(saved);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Department:\nKVX Inventory Agent: Continue?\nKVX Inventory Agent: Saved.\n"
            "KVX Inventory Agent: Retry?\nLocation:\nKVX Inventory Agent: Again?\n");
}

TEST(StationUi, ConsoleByDefaultAndReplaceable) {
  platform_test::TempStation s;
  s.Ini();
  auto station = s.Load();
  ASSERT_TRUE(station);
  EXPECT_NE(dynamic_cast<ConsoleUi*>(&station->ui()), nullptr);
  RecordingUi recording;
  station->SetUi(&recording);
  station->ui().AddLine("x");
  EXPECT_EQ(recording.lines, std::vector<std::string>{"x"});
}

}  // namespace

namespace {

// Standard error redirected to a pseudo-terminal (or a pipe) for one test; what was written
// is read back from the other end.
class ErrorTo {
 public:
  // On failure it returns early with slave_ still at -1, which is what Ready() tells the test; no
  // redirection has taken place then.
  explicit ErrorTo(bool terminal) {
    if (terminal) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
      slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
      termios raw{};
      tcgetattr(slave_, &raw);
      // Raw mode switches off output processing, so a line feed arrives as written and is not
      // turned into CR LF.
      cfmakeraw(&raw);
      tcsetattr(slave_, TCSANOW, &raw);
    } else {
      int ends[2];
      if (pipe(ends) != 0) return;
      master_ = ends[0];
      slave_ = ends[1];
    }
    // Both ends are held by this one process. Without this flag the read in Written() would wait
    // forever once the data is used up.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    // Text still buffered belongs to the old standard error and must leave before the descriptor
    // is replaced.
    std::cerr.flush();
    saved_ = dup(STDERR_FILENO);
    dup2(slave_, STDERR_FILENO);
  }
  ~ErrorTo() {
    std::cerr.flush();
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(slave_);
    close(master_);
  }
  bool Ready() const { return slave_ >= 0; }
  std::string Written() {
    std::cerr.flush();
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, got);
    return out;
  }

 private:
  int master_ = -1, slave_ = -1, saved_ = -1;
};

TEST(ConsoleUi, ProgressOnATerminalOnlyOnceAStepHasRunAWhile) {
  {
    // Redirected before ConsoleUi is built, so the console finds a terminal whenever it looks. The
    // inner block ends this redirection before the pipe takes its turn.
    ErrorTo terminal(true);
    ASSERT_TRUE(terminal.Ready());
    ConsoleUi ui;
    ui.Progress("12 files  C:\\WINDOWS\\");  // the step has only begun: nothing yet
    EXPECT_EQ(terminal.Written(), "");
    usleep(300 * 1000);
    ui.Progress("40 files  C:\\WINDOWS\\SYSTEM\\");
    // The carriage return goes back to the start of the line and ESC [K erases what a longer
    // earlier text may have left to the right.
    EXPECT_EQ(terminal.Written(), "\r40 files  C:\\WINDOWS\\SYSTEM\\\x1b[K");
    ui.Notice("a note");  // the progress line is cleared before any other output
    EXPECT_EQ(terminal.Written(), "\r\x1b[Ka note\n");
    ui.Progress("");
    // Notice() has already cleared the line, so ending the progress must not clear it a second
    // time.
    EXPECT_EQ(terminal.Written(), "");
  }
  ErrorTo pipe(false);
  ASSERT_TRUE(pipe.Ready());
  ConsoleUi ui;  // nothing for standard error that is no terminal, however long the step
  ui.Progress("12 files  C:\\");
  ui.Progress("40 files  C:\\");
  ui.Progress("");
  EXPECT_EQ(pipe.Written(), "");
}

}  // namespace
