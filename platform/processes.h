// Starting other programs (CreateProcess). A simulated station runs nothing: it finds the
// program as the platform would and records what was started in processes.log.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1 };

// The command line that passes `arguments` to `program` as they are: an argument with a
// blank, a tab or a quote (or an empty one) is quoted, with backslashes and quotes escaped
// as the C run-time's argument parser reads them back.
std::string BuildCommandLine(std::string_view program, const std::vector<std::string>& arguments);

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `program` with `arguments` and returns at once, neither waiting for it nor
  // looking at its result. A bare name is found by the program search: the folder of the
  // program's own path, the current folder, the system folder, the Windows folder, then the
  // folders of PATH; ".EXE" is added to a name without an extension. False
  // (ERROR_FILE_NOT_FOUND) when it is not found.
  virtual bool CreateProcess(std::string_view program, const std::vector<std::string>& arguments,
                             int show) = 0;
};

}  // namespace platform
