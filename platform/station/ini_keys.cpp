/*
 * Turns the text of a key into a flag or a bounded number; a malformed value goes through Fail
 * into the caller's error string, while an absent key is no error.
 */
#include "platform/station/ini_keys.h"

#include "platform/crt.h"
#include "platform/station/sim_core.h"

namespace platform {

bool IniKeys::Fail(const std::string& key, const std::string& what) {
  if (error_.empty()) error_ = ini_.Where(section_, key) + ": [" + section_ + "] " + key + ": " + what;
  return false;
}

bool IniKeys::Flag(const std::string& key, bool fallback) {
  auto v = Text(key);
  if (!v) return fallback;
  if (crt::EqualNoCase(*v, "yes")) return true;
  if (crt::EqualNoCase(*v, "no")) return false;
  Fail(key, "expected yes or no");
  return fallback;
}

bool IniKeys::NumberOf(const std::string& key, uint64_t max, uint64_t& out) {
  auto v = Text(key);
  if (!v) return false;
  int64_t n = 0;
  // The sign is tested before the cast, which would turn -1 into 2^64-1.
  if (!ParseIniNumber(*v, n) || n < 0 || static_cast<uint64_t>(n) > max)
    return Fail(key, "expected a number up to " + std::to_string(max));
  out = static_cast<uint64_t>(n);
  return true;
}

}  // namespace platform
