// Version, names, locale, memory, input devices and the environment from station.ini.
#include <chrono>
#include <thread>

#include "platform/crt.h"
#include "platform/station/sim_core.h"

namespace platform {
namespace {

// Answers questions about the system and the time from the settings in station.ini. Init reads and
// checks the settings once, stopping at the first bad one with its place in `error`, and the
// getters then return the stored values. The clock either follows the host or stands at a fixed
// time that Sleep moves on without real waiting. MakeSimSystem and MakeSimClock are the ways in;
// both return null when a setting is refused.
enum : long { ERROR_BUFFER_OVERFLOW_ = 111, ERROR_NOT_LOGGED_ON_ = 1245 };

class SimSystem : public System {
 public:
  // Must succeed before any getter is used. The platform is read first because the version, the
  // system directory and the error codes of GetTokenAccount depend on it.
  bool Init(const IniFile& ini, const char* hostDebug, std::string& error) {
    // A missing or empty setting counts as success and leaves `out` at the default the caller put
    // there. The range ends at 0xFFFFFFFF, so casts to uint32_t further down lose nothing;
    // 4294967296 is refused.
    auto number = [&](const char* section, const char* key, uint64_t& out) {
      auto v = ini.Get(section, key);
      if (!v || v->empty()) return true;
      int64_t n = 0;
      if (!ParseIniNumber(*v, n) || n < 0 || n > 0xFFFFFFFFll) {
        error = ini.Where(section, key) + ": [" + section + "] " + key + " expects a number";
        return false;
      }
      out = static_cast<uint64_t>(n);
      return true;
    };
    // There is no default platform: a missing setting becomes an empty string, matches none of the
    // three and is refused.
    std::string platform = ini.Get("station", "platform").value_or("");
    if (crt::CompareNoCase(platform, "win95") == 0) {
      platformId_ = VER_PLATFORM_WIN32_WINDOWS;
    } else if (crt::CompareNoCase(platform, "winnt") == 0) {
      platformId_ = VER_PLATFORM_WIN32_NT;
    } else if (crt::CompareNoCase(platform, "win31") == 0) {
      platformId_ = VER_PLATFORM_WIN32s;
    } else {
      error = ini.Where("station", "platform") + ": platform must be win95, winnt or win31";
      return false;
    }
    // Without a [version] section version_ stays empty and GetVersionEx returns no value. With the
    // section, a number left out counts as 0.
    if (ini.Section("version")) {
      uint64_t major = 0, minor = 0, build = 0;
      if (!number("version", "major", major) || !number("version", "minor", minor) ||
          !number("version", "build", build)) {
        return false;
      }
      OsVersionInfo v;
      v.majorVersion = static_cast<uint32_t>(major);
      v.minorVersion = static_cast<uint32_t>(minor);
      v.buildNumber = static_cast<uint32_t>(build);
      v.platformId = platformId_;
      // Windows keeps this text in a field of 128 characters, one of them the ending zero.
      v.csdVersion = ini.Get("version", "csd").value_or("").substr(0, 127);
      version_ = v;
    }
    // These stay optional so that a missing setting can be told from an empty one: missing makes
    // the call fail, empty is a valid answer.
    computer_ = ini.Get("station", "computer");
    logon_ = ini.Get("user", "logon");
    network_ = ini.Get("user", "network");
    account_ = ini.Get("user", "account");
    country_ = ini.Get("system", "country");
    windows_ = ini.Get("station", "windows").value_or("");
    system_ = ini.Get("station", "system").value_or("");
    // Derives the system directory when only the Windows one is given: C:\WINDOWS becomes
    // C:\WINDOWS\SYSTEM32 on winnt and C:\WINDOWS\SYSTEM on the other platforms.
    if (system_.empty() && !windows_.empty()) {
      system_ = windows_ + (platformId_ == VER_PLATFORM_WIN32_NT ? "\\SYSTEM32" : "\\SYSTEM");
    }
    program_ = ini.Get("station", "program").value_or("");

    struct Field {
      const char* section;
      const char* key;
      uint64_t* out;
    };
    // These values stand where station.ini is silent: one processor, pages of 4096 bytes and 0 for
    // the rest.
    uint64_t processors = 1, architecture = 0, type = 0, level = 0, revision = 0, page = 4096,
             mask = 0, kb = 0, kbSub = 0, fkeys = 0, buttons = 0, cx = 0, cy = 0, joys = 0,
             joyConnected = 0;
    uint64_t mem[7] = {};
    const Field fields[] = {
        {"system", "processors", &processors},
        {"system", "architecture", &architecture},
        {"system", "processor_type", &type},
        {"system", "processor_level", &level},
        {"system", "processor_revision", &revision},
        {"system", "page_size", &page},
        {"system", "active_processor_mask", &mask},
        {"system", "keyboard_type", &kb},
        {"system", "keyboard_subtype", &kbSub},
        {"system", "function_keys", &fkeys},
        {"system", "mouse_buttons", &buttons},
        {"system", "screen_width", &cx},
        {"system", "screen_height", &cy},
        {"system", "joysticks", &joys},
        {"system", "joystick_connected", &joyConnected},
        {"memory", "memory_load", &mem[0]},
        {"memory", "total_physical", &mem[1]},
        {"memory", "avail_physical", &mem[2]},
        {"memory", "total_pagefile", &mem[3]},
        {"memory", "avail_pagefile", &mem[4]},
        {"memory", "total_virtual", &mem[5]},
        {"memory", "avail_virtual", &mem[6]},
    };
    for (const Field& f : fields) {
      if (!number(f.section, f.key, *f.out)) return false;
    }
    info_.numberOfProcessors = static_cast<uint32_t>(processors);
    info_.processorArchitecture = static_cast<uint16_t>(architecture);
    info_.processorType = static_cast<uint32_t>(type);
    info_.processorLevel = static_cast<uint16_t>(level);
    info_.processorRevision = static_cast<uint16_t>(revision);
    info_.pageSize = static_cast<uint32_t>(page);
    // A mask of 0 or none is worked out from the processor count, one bit for each: 4 processors
    // give (1 << 4) - 1 = 0xF. From 32 on all bits are set directly, because shifting a 32-bit
    // value by 32 is undefined.
    info_.activeProcessorMask = mask ? static_cast<uint32_t>(mask)
                                     : (processors >= 32 ? 0xFFFFFFFFu : (1u << processors) - 1u);
    keyboard_[0] = static_cast<int>(kb);
    keyboard_[1] = static_cast<int>(kbSub);
    keyboard_[2] = static_cast<int>(fkeys);
    mouseButtons_ = static_cast<int>(buttons);
    screen_[0] = static_cast<int>(cx);
    screen_[1] = static_cast<int>(cy);
    joysticks_ = static_cast<uint32_t>(joys);
    joystickConnected_ = joyConnected != 0;
    memory_.memoryLoad = static_cast<uint32_t>(mem[0]);
    memory_.totalPhys = static_cast<uint32_t>(mem[1]);
    memory_.availPhys = static_cast<uint32_t>(mem[2]);
    memory_.totalPageFile = static_cast<uint32_t>(mem[3]);
    memory_.availPageFile = static_cast<uint32_t>(mem[4]);
    memory_.totalVirtual = static_cast<uint32_t>(mem[5]);
    memory_.availVirtual = static_cast<uint32_t>(mem[6]);

    if (const IniSection* env = ini.Section("environment")) {
      // Variable names are free, so the whole section is accepted at once; the station check
      // reports entries that are not accepted as unknown keys.
      env->AcceptAll();
      for (const auto& [k, v] : env->entries) environment_.push_back(k + "=" + v);
    }
    // A value from the host wins over the one in station.ini, and null leaves the environment as
    // it is. The 9 characters compared include the equals sign, so a longer name that merely
    // starts alike does not match.
    if (hostDebug) {
      std::string entry = std::string("KESTADBG=") + hostDebug;
      bool replaced = false;
      for (auto& e : environment_) {
        if (crt::CompareNoCase(e.substr(0, 9), "KESTADBG=") == 0) {
          e = entry;
          replaced = true;
        }
      }
      if (!replaced) environment_.push_back(entry);
    }
    return true;
  }

  std::optional<OsVersionInfo> GetVersionEx() override { return version_; }

  // This call and the next two share Name and differ in the stored value and in the codes for a
  // missing name and a short buffer.
  long GetComputerName(std::string& name, uint32_t size) override {
    return Name(computer_, name, size, ERROR_FILE_NOT_FOUND, ERROR_BUFFER_OVERFLOW_);
  }
  long GetUserName(std::string& name, uint32_t size) override {
    return Name(logon_, name, size, ERROR_NOT_LOGGED_ON_, ERROR_INSUFFICIENT_BUFFER);
  }
  long WNetGetUser(std::string& name, uint32_t size) override {
    return Name(network_, name, size, ERROR_NO_NETWORK, ERROR_MORE_DATA);
  }

  long GetTokenAccount(std::string& account, std::string& domain) override {
    if (!account_) {
      // Only Windows NT has access tokens, so elsewhere the call itself is reported as not
      // implemented.
      return platformId_ == VER_PLATFORM_WIN32_NT ? ERROR_NO_TOKEN : ERROR_CALL_NOT_IMPLEMENTED;
    }
    // Splits at the first backslash: OFFICE\anna gives domain OFFICE and account anna. Without a
    // backslash the domain is cleared and the whole text is the account.
    size_t slash = account_->find('\\');
    if (slash == std::string::npos) {
      domain.clear();
      account = *account_;
    } else {
      domain = account_->substr(0, slash);
      account = account_->substr(slash + 1);
    }
    return ERROR_SUCCESS;
  }

  std::optional<std::string> GetUserCountry() override { return country_; }
  std::string GetWindowsDirectory() override { return windows_; }
  std::string GetSystemDirectory() override { return system_; }
  MemoryStatus GlobalMemoryStatus() override { return memory_; }
  SystemInfo GetSystemInfo() override { return info_; }

  int GetKeyboardType(int which) override { return which >= 0 && which < 3 ? keyboard_[which] : 0; }

  int GetSystemMetrics(int index) override {
    switch (index) {
      case SM_CXSCREEN:
        return screen_[0];
      case SM_CYSCREEN:
        return screen_[1];
      case SM_MOUSEPRESENT:
        // Presence follows from the button count, so mouse_buttons = 0, or no such setting, means
        // no mouse.
        return mouseButtons_ > 0 ? 1 : 0;
      case SM_CMOUSEBUTTONS:
        return mouseButtons_;
      default:
        return 0;
    }
  }

  uint32_t JoyGetNumDevs() override { return joysticks_; }

  uint32_t JoyGetPos(uint32_t id) override {
    constexpr uint32_t JOYERR_PARMS = 165, JOYERR_UNPLUGGED = 167;
    // Only joystick 0 can be connected. With joysticks = 2 and joystick_connected = 1, id 0 gives
    // 0, id 1 gives JOYERR_UNPLUGGED and id 2 gives JOYERR_PARMS.
    if (id >= joysticks_) return JOYERR_PARMS;
    return id == 0 && joystickConnected_ ? 0 : JOYERR_UNPLUGGED;
  }

  std::string GetModuleFileName() override { return program_; }
  std::vector<std::string> GetEnvironmentStrings() override { return environment_; }

  // Names compare without regard to case and the first match wins. Init puts an equals sign into
  // every entry, so the split always finds one. A variable set to nothing returns an empty string,
  // an unknown one no value.
  std::optional<std::string> GetEnvironmentVariable(std::string_view name) override {
    for (const auto& e : environment_) {
      size_t eq = e.find('=');
      if (crt::CompareNoCase(e.substr(0, eq), std::string(name)) == 0) return e.substr(eq + 1);
    }
    return std::nullopt;
  }

 private:
  static long Name(const std::optional<std::string>& value, std::string& name, uint32_t size,
                   long missing, long tooSmall) {
    if (!value) return missing;
    // The size includes the ending zero: a name of 7 letters needs 8. On either error `name` is
    // left alone.
    if (value->size() + 1 > size) return tooSmall;
    name = *value;
    return ERROR_SUCCESS;
  }

  uint32_t platformId_ = 0;
  std::optional<OsVersionInfo> version_;
  std::optional<std::string> computer_, logon_, network_, account_, country_;
  std::string windows_, system_, program_;
  SystemInfo info_;
  MemoryStatus memory_;
  int keyboard_[3] = {};
  int mouseButtons_ = 0;
  int screen_[2] = {};
  uint32_t joysticks_ = 0;
  bool joystickConnected_ = false;
  std::vector<std::string> environment_;
};

// [clock] now= fixes the time; its tick count then moves only by Sleep.
class SimClock : public Clock {
 public:
  SimClock(std::optional<int64_t> fixed, int32_t offset, uint32_t ticks)
      : fixed_(fixed), offset_(offset), ticks_(ticks), start_(std::chrono::steady_clock::now()) {}

  int64_t Time() override {
    // Only whole seconds count: after 2500 ms of Sleep the time has moved by 2 seconds and the
    // tick count by 2500.
    if (fixed_) return *fixed_ + static_cast<int64_t>(slept_ / 1000);
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  int32_t UtcOffsetMinutes() override { return offset_; }
  uint32_t GetTickCount() override {
    if (fixed_) return ticks_ + static_cast<uint32_t>(slept_);
    // The steady clock keeps the ticks from jumping when the host's time of day is set. The cast
    // wraps the count at 32 bits, as the Windows tick count does.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start_)
                  .count();
    return ticks_ + static_cast<uint32_t>(ms);
  }
  void Sleep(uint32_t milliseconds) override {
    // Under a fixed time nothing really waits. The held deliveries get their turn first, and the
    // time is added only if they did not end the wait.
    if (fixed_) {
      if (RunHeldDeliveries()) return;  // the answer ended the wait at once
      slept_ += milliseconds;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
  }

 protected:
  // Goes with Sleep, which runs held deliveries only under a fixed time.
  bool HoldsDeliveries() override { return fixed_.has_value(); }

 private:
  // Seconds since 1970 in UTC, not local time; empty when the clock follows the host.
  std::optional<int64_t> fixed_;
  int32_t offset_;
  uint32_t ticks_;
  // Kept in 64 bits so that Time goes on correctly after the 32-bit tick count has wrapped.
  uint64_t slept_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// `month` must be 1 to 12, as it indexes the table. 2000 is a leap year by the rule of 400, 2100
// is not.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 in the Gregorian calendar. Years are counted from March, so that the leap
// day falls at the end; January and February therefore belong to the year before. For 1970-01-01 y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February month 11. The 153 / 5 formula gives the days before each
  // month: April, month 1, gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

bool ParseStationTime(std::string_view text, int64_t& localSeconds) {
  const std::string t(text);
  int y, mo, d, h, mi, s;
  char tail;
  // The last %c catches text after the seconds: it would make the count 7, so exactly 6 means
  // nothing follows. The month is tested before DaysInMonth uses it as an index.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 ||
      y < 1970 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
      s > 59 || h < 0 || mi < 0 || s < 0 || d > DaysInMonth(y, mo)) {
    return false;
  }
  // No time zone is applied here: 1970-01-02 00:01:00 gives 86400 + 60 = 86460. MakeSimClock takes
  // off the offset.
  localSeconds = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                 h * 3600 + mi * 60 + s;
  return true;
}

std::unique_ptr<System> MakeSimSystem(const IniFile& ini, const char* hostDebug,
                                      std::string& error) {
  auto system = std::make_unique<SimSystem>();
  if (!system->Init(ini, hostDebug, error)) return nullptr;
  return system;
}

std::unique_ptr<Clock> MakeSimClock(const IniFile& ini, std::string& error) {
  int64_t offset = 0, ticks = 0x0012D687;  // some twenty minutes after start-up
  // Must come before `now`, which is local time and needs the offset to become UTC.
  if (auto v = ini.Get("clock", "utc_offset")) {
    if (!ParseIniNumber(*v, offset) || offset < -24 * 60 || offset > 24 * 60) {
      error = ini.Where("clock", "utc_offset") + ": expected minutes east of UTC";
      return nullptr;
    }
  }
  if (auto v = ini.Get("clock", "ticks")) {
    if (!ParseIniNumber(*v, ticks) || ticks < 0 || ticks > 0xFFFFFFFFll) {
      error = ini.Where("clock", "ticks") + ": expected a tick count";
      return nullptr;
    }
  }
  std::optional<int64_t> fixed;
  if (auto v = ini.Get("clock", "now")) {
    int64_t local = 0;
    if (!ParseStationTime(*v, local)) {
      error = ini.Where("clock", "now") + ": expected YYYY-MM-DD HH:MM:SS";
      return nullptr;
    }
    // The offset is minutes east, so it is subtracted: 12:00 at an offset of 60 is 11:00 UTC.
    fixed = local - offset * 60;
  }
  return std::make_unique<SimClock>(fixed, static_cast<int32_t>(offset),
                                    static_cast<uint32_t>(ticks));
}

}  // namespace platform
