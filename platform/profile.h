// Profile (INI) files: the private-profile calls and the WIN.INI calls, with the Win32
// defaults and buffer sizes. A missing section or key argument lists names, NUL-separated.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Profile {
 public:
  virtual ~Profile() = default;
  // GetPrivateProfileString: copies at most size - 1 characters into `out` and returns how
  // many were copied. With no section, the section names; with no key, the key names of the
  // section; each list entry ends in a NUL.
  virtual uint32_t GetPrivateProfileString(std::optional<std::string_view> section,
                                           std::optional<std::string_view> key,
                                           std::string_view defaultValue, std::string& out,
                                           uint32_t size, std::string_view file) = 0;
  virtual uint32_t GetPrivateProfileInt(std::string_view section, std::string_view key,
                                        int32_t defaultValue, std::string_view file) = 0;
  // No key: delete the section. No value: delete the key.
  virtual bool WritePrivateProfileString(std::string_view section,
                                         std::optional<std::string_view> key,
                                         std::optional<std::string_view> value,
                                         std::string_view file) = 0;
  // The same on WIN.INI in the Windows directory.
  virtual uint32_t GetProfileString(std::optional<std::string_view> section,
                                    std::optional<std::string_view> key,
                                    std::string_view defaultValue, std::string& out,
                                    uint32_t size) = 0;
  virtual bool WriteProfileString(std::string_view section, std::optional<std::string_view> key,
                                  std::optional<std::string_view> value) = 0;
};

}  // namespace platform
