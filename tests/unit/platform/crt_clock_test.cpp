/*
 * Pins the C runtime and clock functions to exact values: the random sequence, date text,
 * temporary names, case folding, file time conversion and a station clock with a fixed start. The
 * runtime and conversion tests call free functions with literal input; only the clock test loads a
 * station, whose ini text sets the time.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/crt.h"
#include "station_fixture.h"

using namespace platform;
using platform_test::TempStation;

namespace {

TEST(Crt, GeneratorGivesThePlatformSequence) {
  crt::srand(1);
  std::vector<int> first;
  for (int i = 0; i < 5; ++i) first.push_back(crt::rand());
  EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  crt::srand(0x12345678);
  int a = crt::rand();
  crt::srand(0x12345678);
  EXPECT_EQ(crt::rand(), a);
}

TEST(Crt, TimeTextPadsTheDayWithZero) {
  std::tm t{};
  t.tm_year = 80;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 2;
  t.tm_min = 3;
  t.tm_sec = 55;
  t.tm_wday = 3;
  // The standard asctime pads the day with a blank; this one gives "02". The weekday comes from
  // tm_wday and isn't worked out from the date.
  EXPECT_EQ(crt::asctime(t), "Wed Jan 02 02:03:55 1980\n");
  t.tm_mon = 99;  // out of range: no crash
  EXPECT_EQ(crt::asctime(t).substr(0, 8), "Wed ??? ");
}

TEST(Crt, TemporaryNamesAndUpperCase) {
  // The six X's become a letter for the last argument (0 is a, 2 is c) and the last five digits of
  // the number, zero-padded: 4242 gives 04242, 1234567 gives 34567. Five X's, or index 26, past z,
  // give an empty string.
  EXPECT_EQ(crt::mktemp("PLXXXXXX", 4242, 0), "PLa04242");
  EXPECT_EQ(crt::mktemp("C:\\TEMP\\$XXXXXX", 1234567, 2), "C:\\TEMP\\$c34567");
  EXPECT_EQ(crt::mktemp("PLXXXXX", 1, 0), "");
  EXPECT_EQ(crt::mktemp("PLXXXXXX", 1, 26), "");
  // Only ASCII letters change; the byte E9h stays.
  EXPECT_EQ(crt::ToUpper("kesta\xe9.id"), "KESTA\xe9.ID");
  EXPECT_EQ(crt::CompareNoCase("Monitor", "MONITOR"), 0);
  EXPECT_LT(crt::CompareNoCase("abc", "ABD"), 0);
}

TEST(ClockConversions, FileTimesAndFatDates) {
  FileTime t = UnixToFileTime(315532800);  // 1980-01-01 00:00:00
  EXPECT_EQ(t.ticks, 119600064000000000u);
  EXPECT_EQ(FileTimeToUnix(t), 315532800);
  uint16_t date = 0, time = 0;
  ASSERT_TRUE(FileTimeToDosDateTime(UnixToFileTime(889958037), date, time));  // 1998-03-15 10:33:57
  // FAT dates count years from 1980, so 1998 is 18, and store seconds in twos: 57 becomes 28. A
  // date before 1980 can't be stored, hence the refusal of 1970.
  EXPECT_EQ(date, (18 << 9) | (3 << 5) | 15);
  EXPECT_EQ(time, (10 << 11) | (33 << 5) | 28);
  EXPECT_FALSE(FileTimeToDosDateTime(UnixToFileTime(0), date, time));
}

TEST(StationClock, FixedTimeAdvancesOnlyBySleep) {
  TempStation s;
  s.Ini("[clock]\nnow=1998-03-05 10:30:00\nutc_offset=-300\n");
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  Clock& clock = station->clock();
  // The offset is in minutes and is subtracted to get UTC: 10:30 minus -300 minutes is 15:30.
  EXPECT_EQ(clock.Time(), 889093800 + 5 * 3600);  // 15:30 UTC
  std::tm local = clock.LocalTime(clock.Time());
  EXPECT_EQ(crt::asctime(local), "Thu Mar 05 10:30:00 1998\n");
  uint32_t ticks = clock.GetTickCount();
  EXPECT_EQ(clock.GetTickCount(), ticks);
  clock.Sleep(30000);
  EXPECT_EQ(clock.GetTickCount(), ticks + 30000);
  // Sleep moves the tick count and the time of day together.
  EXPECT_EQ(clock.GetLocalTime().second, 30);
  FileTime utc = UnixToFileTime(clock.Time());
  EXPECT_EQ(FileTimeToUnix(clock.FileTimeToLocalFileTime(utc)), clock.Time() - 300 * 60);
}

}  // namespace
