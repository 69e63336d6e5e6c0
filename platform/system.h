// Version and system information, names, locale, memory, input devices and the process
// environment. A fact the station does not give makes its call fail.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {

enum : uint32_t {
  VER_PLATFORM_WIN32s = 0,
  VER_PLATFORM_WIN32_WINDOWS = 1,
  VER_PLATFORM_WIN32_NT = 2,
};

struct OsVersionInfo {  // OSVERSIONINFO
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  uint32_t platformId = 0;
  std::string csdVersion;  // at most 127 characters
};

struct MemoryStatus {  // MEMORYSTATUS, 32-bit fields
  uint32_t length = 32;
  uint32_t memoryLoad = 0;
  uint32_t totalPhys = 0;
  uint32_t availPhys = 0;
  uint32_t totalPageFile = 0;
  uint32_t availPageFile = 0;
  uint32_t totalVirtual = 0;
  uint32_t availVirtual = 0;
};

struct SystemInfo {  // SYSTEM_INFO
  uint16_t processorArchitecture = 0;
  uint32_t pageSize = 4096;
  uint32_t activeProcessorMask = 1;
  uint32_t numberOfProcessors = 1;
  uint32_t processorType = 0;
  uint16_t processorLevel = 0;
  uint16_t processorRevision = 0;
};

// GetSystemMetrics indexes used by the agent.
enum : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_MOUSEPRESENT = 19,
  SM_CMOUSEBUTTONS = 43,
};

class System {
 public:
  virtual ~System() = default;
  virtual std::optional<OsVersionInfo> GetVersionEx() = 0;
  // Name calls: ERROR_SUCCESS and the name, or an error number. `size` counts the NUL.
  virtual long GetComputerName(std::string& name, uint32_t size) = 0;
  virtual long GetUserName(std::string& name, uint32_t size) = 0;
  virtual long WNetGetUser(std::string& name, uint32_t size) = 0;
  // The account and domain of the process token (OpenProcessToken, LookupAccountSid).
  virtual long GetTokenAccount(std::string& account, std::string& domain) = 0;
  // GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY): the country code as text.
  virtual std::optional<std::string> GetUserCountry() = 0;
  virtual std::string GetWindowsDirectory() = 0;
  virtual std::string GetSystemDirectory() = 0;
  virtual MemoryStatus GlobalMemoryStatus() = 0;
  virtual SystemInfo GetSystemInfo() = 0;
  virtual int GetKeyboardType(int which) = 0;
  virtual int GetSystemMetrics(int index) = 0;
  virtual uint32_t JoyGetNumDevs() = 0;
  // joyGetPos: 0 (JOYERR_NOERROR) when the joystick answers, else JOYERR_UNPLUGGED (167).
  virtual uint32_t JoyGetPos(uint32_t id) = 0;
  // The program's own path on the station (GetModuleFileName), not the host binary.
  virtual std::string GetModuleFileName() = 0;
  // "NAME=value" strings in their order (GetEnvironmentStrings).
  virtual std::vector<std::string> GetEnvironmentStrings() = 0;
  virtual std::optional<std::string> GetEnvironmentVariable(std::string_view name) = 0;
};

}  // namespace platform
