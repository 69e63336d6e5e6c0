// The keys of one section of station.ini as a service reads them: texts, yes/no flags and
// numbers, the first malformed one setting an error that names the file and the line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/station/ini.h"

namespace platform {

class IniKeys {
 public:
  IniKeys(const IniFile& ini, const char* section, std::string& error)
      : ini_(ini), section_(section), s_(ini.Section(section)), error_(error) {}

  bool Present() const { return s_ != nullptr; }
  bool Failed() const { return !error_.empty(); }
  const IniSection* Section() const { return s_; }
  std::optional<std::string> Text(const std::string& key) const {
    return s_ ? s_->Get(key) : std::nullopt;
  }
  // "station.ini:12: [section] key: what", once; returns false.
  bool Fail(const std::string& key, const std::string& what);
  // yes or no; absent: `fallback`.
  bool Flag(const std::string& key, bool fallback);
  // A number from 0 to `max`, decimal or hex with 0x, into `out`; false when absent or
  // malformed (which fails).
  template <typename T>
  bool Number(const std::string& key, uint64_t max, T& out) {
    uint64_t n = 0;
    if (!NumberOf(key, max, n)) return false;
    out = static_cast<T>(n);
    return true;
  }

 private:
  bool NumberOf(const std::string& key, uint64_t max, uint64_t& out);
  const IniFile& ini_;
  std::string section_;
  const IniSection* s_;
  std::string& error_;
};

}  // namespace platform
