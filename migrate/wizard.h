// The wizard program: the welcome dialog, the warning and the four pages on the console, or
// the same run without prompts from options, for scripts.
#pragma once
#include <string>
#include <vector>

namespace platform {
class Station;
}

namespace kvx {

// Exit codes of a run from options.
enum : int {
  kHoistDone = 0,      // the migration ran and showed no message
  kHoistFailed = 1,    // the migration ran and reported a failure (a message box)
  kHoistRefused = 2,   // the choices were refused (a page's message), or a bad option
};

// `args` are the arguments after the program name. Without options the wizard asks on the
// console; with them it runs at once.
int RunHoist(platform::Station& station, const std::vector<std::string>& args);

}  // namespace kvx
