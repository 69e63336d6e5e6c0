// The registry service: keys of the four hives, values with their types and stored order.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

enum class Hive { LocalMachine, DynData, ClassesRoot, CurrentUser };

enum : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

// An open key. It names the key; there is nothing to close.
struct RegKey {
  Hive hive = Hive::LocalMachine;
  std::string path;  // backslash-separated, as the caller named it; "" is the hive's root
};

struct RegData {
  uint32_t type = REG_NONE;
  Bytes data;  // string types keep their terminating NUL, as the platform stores them
};

// Every call returns a Win32 result: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key
// or value, ERROR_NO_MORE_ITEMS past the last index, ERROR_MORE_DATA when a buffer of the
// given size cannot hold the answer (the answer is then left empty). Names compare without
// regard to case.
class Registry {
 public:
  virtual ~Registry() = default;

  virtual long OpenKey(Hive hive, std::string_view path, RegKey& key) = 0;
  // Opens the key, creating it and its parents when missing.
  virtual long CreateKey(Hive hive, std::string_view path, RegKey& key) = 0;
  // `limit` is the caller's buffer in bytes; `needed` (optional) receives the value's size.
  virtual long QueryValue(const RegKey& key, std::string_view name, uint32_t limit, RegData& out,
                          uint32_t* needed = nullptr) = 0;
  // Subkey `index` in stored order; `nameLimit` counts the terminating NUL.
  virtual long EnumKey(const RegKey& key, uint32_t index, uint32_t nameLimit,
                       std::string& name) = 0;
  virtual long EnumValue(const RegKey& key, uint32_t index, uint32_t nameLimit,
                         uint32_t dataLimit, std::string& name, RegData& out) = 0;
  // Creates or replaces the value; a new value goes after the existing ones.
  virtual long SetValue(const RegKey& key, std::string_view name, uint32_t type,
                        std::span<const uint8_t> data) = 0;
  virtual long DeleteValue(const RegKey& key, std::string_view name) = 0;
  // Deletes the key with all its subkeys.
  virtual long DeleteKey(Hive hive, std::string_view path) = 0;
};

// Reads a REG_SZ or REG_EXPAND_SZ value of at most `limit` bytes (NUL included) as text,
// cut at the first NUL. Empty when the key or value is missing or does not fit.
std::optional<std::string> QueryString(Registry& reg, const RegKey& key, std::string_view name,
                                       uint32_t limit);
// Opens the key and reads the value in one step.
std::optional<std::string> QueryString(Registry& reg, Hive hive, std::string_view path,
                                       std::string_view name, uint32_t limit);
std::optional<uint32_t> QueryDword(Registry& reg, const RegKey& key, std::string_view name);
long SetString(Registry& reg, const RegKey& key, std::string_view name, std::string_view text);

}  // namespace platform
