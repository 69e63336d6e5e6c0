/*
 * Reads and writes text and 32-bit values through the Registry calls. The readers turn a failed
 * call or a wrong type into an empty result, while SetString passes the Win32 result on.
 */
#include "platform/registry.h"

namespace platform {

std::optional<std::string> QueryString(Registry& reg, const RegKey& key, std::string_view name,
                                       uint32_t limit) {
  RegData data;
  if (reg.QueryValue(key, name, limit, data) != ERROR_SUCCESS) return std::nullopt;
  if (data.type != REG_SZ && data.type != REG_EXPAND_SZ) return std::nullopt;
  std::string text(data.data.begin(), data.data.end());
  // Bytes after the first NUL are dropped; a value stored without one is kept whole.
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

std::optional<std::string> QueryString(Registry& reg, Hive hive, std::string_view path,
                                       std::string_view name, uint32_t limit) {
  RegKey key;
  if (reg.OpenKey(hive, path, key) != ERROR_SUCCESS) return std::nullopt;
  return QueryString(reg, key, name, limit);
}

std::optional<uint32_t> QueryDword(Registry& reg, const RegKey& key, std::string_view name) {
  RegData data;
  // A longer value does not fit the limit of 4, and a shorter one fails the size check below.
  if (reg.QueryValue(key, name, 4, data) != ERROR_SUCCESS) return std::nullopt;
  if (data.type != REG_DWORD || data.data.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(data.data[0]) | static_cast<uint32_t>(data.data[1]) << 8 |
         static_cast<uint32_t>(data.data[2]) << 16 | static_cast<uint32_t>(data.data[3]) << 24;
}

long SetString(Registry& reg, const RegKey& key, std::string_view name, std::string_view text) {
  Bytes data(text.begin(), text.end());
  // The stored size counts this NUL: "ab" takes three bytes.
  data.push_back(0);
  return reg.SetValue(key, name, REG_SZ, data);
}

}  // namespace platform
