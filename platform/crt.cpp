/*
 * Provides C library behaviours in a fixed form, free of the host's locale and random generator;
 * the generator's state is the one thing kept between calls.
 */
#include "platform/crt.h"

#include <cstdio>

namespace platform::crt {
namespace {
// Starts at 1, the same as after srand(1), and is not guarded against use from several threads.
uint32_t g_state = 1;
}

void srand(uint32_t seed) { g_state = seed; }

int rand() {
  // Unsigned arithmetic wraps at 32 bits, which the sequence depends on. From state 1 the new
  // state is 2745024, and the result is 41.
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int>((g_state >> 16) & 0x7FFF);
}

std::string asctime(const std::tm& t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* day = (t.tm_wday >= 0 && t.tm_wday < 7) ? kDays[t.tm_wday] : "???";
  const char* month = (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "???";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d\n", day, month, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec, t.tm_year + 1900);
  return buf;
}

// Gives "" for a template without the six X's or an attempt outside 0 to 25, the letters a to z.
// "dbXXXXXX" with process 1234 and attempt 0 gives "dba01234"; a longer process id keeps its last
// five digits.
std::string mktemp(const std::string& templ, uint32_t processId, int attempt) {
  if (templ.size() < 6 || templ.compare(templ.size() - 6, 6, "XXXXXX") != 0) return "";
  if (attempt < 0 || attempt > 25) return "";
  std::string name = templ;
  uint32_t number = processId;
  for (size_t i = name.size() - 1; i > name.size() - 6; --i) {
    name[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  name[name.size() - 6] = static_cast<char>('a' + attempt);
  return name;
}

std::string ToUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  // With equal beginnings the shorter text comes first.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

}  // namespace platform::crt
