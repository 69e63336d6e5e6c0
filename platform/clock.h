// Clock and time zone. A station may fix the time so runs are reproducible; its tick count
// then advances only by Sleep, so waits and time-outs cost no real time.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "platform/types.h"

namespace platform {

class Clock {
 public:
  Clock();
  virtual ~Clock();  // waits for the delivery threads still running
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual int64_t Time() = 0;           // time(): seconds since 1970, UTC
  virtual int32_t UtcOffsetMinutes() = 0;  // minutes east of UTC
  virtual uint32_t GetTickCount() = 0;  // milliseconds
  virtual void Sleep(uint32_t milliseconds) = 0;

  // localtime(): the station's local time of t.
  std::tm LocalTime(int64_t t);
  SystemTime GetLocalTime();
  FileTime FileTimeToLocalFileTime(FileTime utc);

  // Work that another thread does for a caller and finishes later, as a service answers a
  // request (a response callback). It starts at once, unless the clock holds it: a fixed
  // clock keeps it until the caller next sleeps, and that Sleep runs it on another thread,
  // waits for it and returns without letting time pass, as a wait that the answer ends. So
  // a wait for an answer gives the same on every run of a station with a fixed clock.
  void Deliver(std::function<void()> work);

 protected:
  virtual bool HoldsDeliveries() { return false; }
  // Runs the held work and waits for it; true when there was any. For a holding Sleep.
  bool RunHeldDeliveries();

 private:
  struct Deliveries;
  std::unique_ptr<Deliveries> deliveries_;
};

// Pure conversions.
FileTime UnixToFileTime(int64_t seconds);
int64_t FileTimeToUnix(FileTime t);
// FAT date (bits 15-9 year - 1980, 8-5 month, 4-0 day) and time (15-11 hour, 10-5 minute,
// 4-0 seconds / 2). False for times outside 1980..2107.
bool FileTimeToDosDateTime(FileTime t, uint16_t& date, uint16_t& time);

}  // namespace platform
