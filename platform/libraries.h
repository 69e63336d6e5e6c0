// Libraries loaded by name (LoadLibrary / GetProcAddress). A station has or lacks each one.
// A library that the agent calls through derives from Library and adds typed calls; the
// caller looks each export up by its exported name before it calls it.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Library {
 public:
  virtual ~Library() = default;
  virtual bool HasExport(std::string_view exportName) = 0;
};

class Libraries {
 public:
  virtual ~Libraries() = default;
  // Null (ERROR_MOD_NOT_FOUND) when the station lacks the library. Names compare without
  // regard to case and with or without ".DLL".
  virtual std::shared_ptr<Library> LoadLibrary(std::string_view name) = 0;
};

}  // namespace platform
