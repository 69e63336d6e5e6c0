/*
 * Runs work on other threads for a clock and converts between Unix seconds, file times,
 * broken-down dates and DOS dates. Delivered work either starts at once or, when the clock holds
 * deliveries, waits in a list until a holding Sleep runs it. One mutex guards both lists. The
 * conversions share a single path from seconds to a calendar date, which uses no time zone; local
 * time is made by shifting the input first.
 */
#include "platform/clock.h"

#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Start and Reap take no lock themselves: the caller must hold `mutex`, as Deliver does.
struct Clock::Deliveries {
  struct Running {
    std::thread thread;
    // Shared by the list entry and the thread, so the flag outlives whichever lets go first.
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex;
  std::vector<std::function<void()>> held;
  std::list<Running> running;

  void Start(std::function<void()> work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), done] {
      work();
      // Set as the thread's last step, so a join in Reap has next to nothing to wait for.
      done->store(true);
    });
    running.push_back({std::move(thread), done});
  }
  // Joins the threads that have finished, so a long run does not collect them.
  void Reap() {
    for (auto it = running.begin(); it != running.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = running.erase(it);
      } else {
        ++it;
      }
    }
  }
};

Clock::Clock() : deliveries_(std::make_unique<Deliveries>()) {}

Clock::~Clock() {
  // Held work that nobody waited for is dropped; work on its way is let finish.
  for (auto& r : deliveries_->running) r.thread.join();
}

void Clock::Deliver(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(deliveries_->mutex);
  deliveries_->Reap();
  if (HoldsDeliveries()) {
    deliveries_->held.push_back(std::move(work));
  } else {
    deliveries_->Start(std::move(work));
  }
}

// The list is taken under the lock but run outside it, so the work may call Deliver itself; what
// it adds while the clock holds deliveries waits for the next call. Each item has its own thread,
// so there is no order among them.
bool Clock::RunHeldDeliveries() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard<std::mutex> lock(deliveries_->mutex);
    held.swap(deliveries_->held);
  }
  if (held.empty()) return false;
  std::vector<std::thread> threads;
  for (auto& work : held) threads.emplace_back(std::move(work));
  for (auto& t : threads) t.join();
  return true;
}

namespace {

constexpr int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
constexpr int64_t kTicksPerSecond = 10000000;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int& year, unsigned& month, unsigned& day) {
  // Counts from 1 March of year 0, so that a leap day falls at the end of its year. Day 0 becomes
  // 719468: era 4, year 369 of the era, day 306 of that year, which is 1 January 1970.
  z += 719468;
  // Division truncates towards zero, so negative days are shifted first to round down.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the added 1.
  year = static_cast<int>(y + (month <= 2));
}

std::tm BrokenDown(int64_t t) {
  int64_t days = t / 86400, secs = t % 86400;
  // Times before 1970 leave a negative remainder: -1 becomes day -1 and second 86399, which is
  // 23:59:59 on 31 December 1969.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  int year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(secs / 3600);
  tm.tm_min = static_cast<int>(secs / 60 % 60);
  tm.tm_sec = static_cast<int>(secs % 60);
  // Adding 11 keeps the sum positive for negative days: day 0 gives 4, day -1 gives 3, a
  // Wednesday.
  tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  tm.tm_yday = kBefore[tm.tm_mon] + tm.tm_mday - 1 + (leap && tm.tm_mon > 1 ? 1 : 0);
  tm.tm_isdst = 0;
  return tm;
}

}  // namespace

std::tm Clock::LocalTime(int64_t t) { return BrokenDown(t + int64_t{UtcOffsetMinutes()} * 60); }

SystemTime Clock::GetLocalTime() {
  std::tm tm = LocalTime(Time());
  SystemTime st;
  st.year = static_cast<uint16_t>(tm.tm_year + 1900);
  st.month = static_cast<uint16_t>(tm.tm_mon + 1);
  st.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.day = static_cast<uint16_t>(tm.tm_mday);
  st.hour = static_cast<uint16_t>(tm.tm_hour);
  st.minute = static_cast<uint16_t>(tm.tm_min);
  st.second = static_cast<uint16_t>(tm.tm_sec);
  return st;
}

FileTime Clock::FileTimeToLocalFileTime(FileTime utc) {
  // Widened to 64 bits before multiplying, as an offset of 60 minutes is already 36000000000
  // ticks.
  int64_t shift = int64_t{UtcOffsetMinutes()} * 60 * kTicksPerSecond;
  int64_t ticks = static_cast<int64_t>(utc.ticks) + shift;
  return FileTime{ticks < 0 ? 0 : static_cast<uint64_t>(ticks)};
}

FileTime UnixToFileTime(int64_t seconds) {
  int64_t s = seconds + kEpochDifference;
  // Times before 1601 become 0, since ticks are unsigned.
  return FileTime{s < 0 ? 0 : static_cast<uint64_t>(s) * kTicksPerSecond};
}

int64_t FileTimeToUnix(FileTime t) {
  // Fractions of a second are dropped.
  return static_cast<int64_t>(t.ticks / kTicksPerSecond) - kEpochDifference;
}

// Converts without a time zone, so a caller who wants local time must shift `t` beforehand. On
// false, `date` and `time` are left untouched.
bool FileTimeToDosDateTime(FileTime t, uint16_t& date, uint16_t& time) {
  std::tm tm = BrokenDown(FileTimeToUnix(t));
  int year = tm.tm_year + 1900;
  if (year < 1980 || year > 2107) return false;
  date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds are halved to fit five bits, so 55 is stored as 27 and reads back as 54.
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return true;
}

}  // namespace platform
