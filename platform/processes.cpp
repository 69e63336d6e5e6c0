/*
 * Builds command lines that split back into the same arguments, and supplies the default process
 * service, which starts nothing.
 */
#include "platform/processes.h"

#include "platform/station.h"

namespace platform {
namespace {

class NoProcesses : public Processes {
 public:
  bool CreateProcess(std::string_view, const std::vector<std::string>&, int) override {
    return false;
  }
};

void AppendArgument(std::string& line, std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
    line += argument;
    return;
  }
  line += '"';
  // Backslashes are held back until the next character shows whether they must be doubled: a\"b
  // becomes "a\\\"b", while those before an ordinary character stay single.
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');  // so that the closing quote stays a quote
  line += '"';
}

}  // namespace

std::string BuildCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line;
  AppendArgument(line, program);
  for (const std::string& argument : arguments) {
    line += ' ';
    AppendArgument(line, argument);
  }
  return line;
}

Processes& Station::processes() {
  // One object serves every station that keeps this default; it holds no state.
  static NoProcesses none;
  return none;
}

}  // namespace platform
