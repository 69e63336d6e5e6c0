// The command line on any arguments (one per line of the input): parsing never crashes, and
// what it keeps stays within the sizes the options have.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/command_options.h"
#include "platform/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = {"C:\\KVX\\KESTA32.EXE"};
  while (!input.empty() && args.size() < 64) {
    const size_t end = input.find('\n');
    args.emplace_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  platform::RecordingUi ui;
  kvx::CommandOptions options;
  kvx::ParseCommandLine(ui, args, options);
  for (const std::string* text : {&options.location, &options.userName, &options.department,
                                  &options.assetTag, &options.compaqAssetTag}) {
    if (text->size() > kvx::kOptionTextMax) __builtin_trap();
  }
  if (options.standaloneDir.size() > kvx::kStandaloneDirMax ||
      options.onDemandName.size() > kvx::kOnDemandNameMax ||
      options.userNamePriority.size() > kvx::kUserNamePriorityMax) {
    __builtin_trap();
  }
  kvx::SetSilentFlag(0);
  return 0;
}
