// The configuration file parser on arbitrary bytes, read line by line as from the file.
#include <cstdint>
#include <string>

#include "agent/config_options.h"
#include "tests/unit/agent_inputs/memory_stream.h"

// Parses the input into a fresh ConfigOptions and traps if a list or string exceeds its limit; the
// checks run however malformed the text was.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx::ConfigOptions config;
  // The explicit size keeps NUL bytes inside the text instead of ending it there.
  kvx::testing::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  kvx::ReadConfigStream(stream, config);
  if (config.extensions.size() > kvx::kMaxExtensions ||
      config.systemFiles.size() > kvx::kMaxSystemFiles ||
      config.categories.size() > kvx::kMaxCategories)
    __builtin_trap();
  for (const auto& e : config.extensions)
    if (e.empty() || e.size() > kvx::kExtensionMax) __builtin_trap();
  // Unlike an extension, a category's name or prompt may be empty; 64 characters pass, 65 trap.
  for (const auto& c : config.categories)
    if (c.name.size() > 64 || c.prompt.size() > 64) __builtin_trap();
  // The directory may be empty, the file name may not.
  for (const auto& f : config.systemFiles)
    if (f.fileName.empty() || f.fileName.size() > 259 || f.directory.size() > 259 ||
        f.location > 3)
      __builtin_trap();
  return 0;
}
