/*
 * Checks Format by comparing whole output strings with fixed texts. The two table-driven tests
 * build their tables of expected and actual strings first and compare them in a loop afterwards;
 * the other tests call Format inside the assertion. Together they cover widths, flags and
 * precisions, null and embedded-zero texts, unknown or unsupplied conversions, and the extremes of
 * widths and numbers.
 */
#include "framework/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvx {
namespace {

// Both strings are filled while the table is initialised, so the Format calls of a table have run
// before its first comparison.
struct Case {
  std::string expected;
  std::string actual;
};

TEST(Format, ConversionsAsThePlatformLibraryPrintsThem) {
  // Typed as const char* so that the null arrives as a text argument; a bare nullptr would have a
  // type of its own.
  const char* nullText = nullptr;
  const Case cases[] = {
      {"42 -7 +5  3", Format("%d %i %+d % d", 42, -7, 5, 3)},
      {"4294967295", Format("%u", -1)},     // 32-bit
      {"-1", Format("%ld", 0xFFFFFFFFll)},  // %ld is 32-bit too
      {"4294967295 ffffffff", Format("%lu %lx", -1, -1)},
      {"0", Format("%u", int64_t{1} << 32)},  // truncated to 32 bits
      {"18446744073709551615", Format("%I64u", -1)},
      {"-8589934592 200000000", Format("%I64d %I64x", -(int64_t{1} << 33), int64_t{1} << 33)},
      {"-1 65535", Format("%hd %hu", 0xFFFF, -1)},
      {"ff FF 17 0xff 0XFF 017 0",
       Format("%x %X %o %#x %#X %#o %#x", 255, 255, 15, 255, 255, 15, 0)},
      {"[   42][42   ][00042][-0042][  +42]",
       Format("[%5d][%-5d][%05d][%05d][%+5d]", 42, 42, 42, -42, 42)},
      {"[  007][007]", Format("[%5.3d][%.3d]", 7, 7)},
      {"[]", Format("[%.0d]", 0)},
      {"[    7]", Format("[%05.1d]", 7)},  // 0 flag ignored with a precision
      {"[   ab][ab   ][abc][000ab]", Format("[%5s][%-5s][%.3s][%05s]", "ab", "ab", "abcdef", "ab")},
      {"[(null)]", Format("[%s]", nullText)},
      {"[A][  B]", Format("[%c][%3c]", 'A', 0x142)},  // %c takes the low byte
      {"[  xy][xy  ][ab]", Format("[%*s][%-*s][%.*s]", 4, "xy", -4, "xy", 2, "abc")},
      {"[1.500000][1.50][  -2.0][3][0003.1]",
       Format("[%f][%.2f][%6.1f][%.0f][%06.1f]", 1.5, 1.5, -2.0, 3.0, 3.14)},
      {"[1.500000e+000][1.5E-007][1e+020][0.5]",
       Format("[%e][%.1E][%g][%g]", 1.5, 1.5e-7, 1e20, 0.5)},
      {"199.56 MHz", Format("%.2f MHz", 199.56)},
      // Rounding works on at most 17 significant digits, half up: exact halves go up, and
      // large values show 17 digits and then zeros.
      {"[0.13][2.67][3][-0.3][1]", Format("[%.2f][%.2f][%.0f][%.1f][%.0f]", 0.125, 2.675, 2.5,
                                           -0.25, 0.5)},
      {"[0.01][0.00][1.0e+001][1.3e-004]",
       Format("[%.2f][%.2f][%.1e][%.1e]", 0.005, 0.004, 9.96, 0.000125)},
      {"1180591620717411300000.00", Format("%.2f", 1180591620717411303424.0)},  // 2^70
      {"[1.5][1e+006][0.000123457][0][1.50000]",
       Format("[%g][%g][%g][%g][%#g]", 1.5, 1e6, 0.0001234567, 0.0, 1.5)},
      {"100% done", Format("%d%% done", 100)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(Format, TextsKeepEmbeddedContentUpToTheirFirstNul) {
  // The explicit length 5 keeps the zero and "cd" inside the string. Without it the constructor
  // would stop after "ab" and the check below would prove nothing.
  std::string withNul("ab\0cd", 5);
  EXPECT_EQ("[ab]", Format("[%s]", withNul));
  // A conversion ends at its letter, so the dots right after %d are plain text and not a
  // precision.
  EXPECT_EQ("Parallel Port 1......................IRQ 7",
            Format("Parallel Port %d......................IRQ %d", 1, 7));
}

TEST(Format, UnknownConversionsAndMissingArgumentsStandAsWritten) {
  // An unmet conversion is copied through unchanged while the ones before it still work: "%d %d"
  // with one argument gives "1 %d".
  const Case cases[] = {
      {"%y %k", Format("%y %k", 1, 2)},
      {"a%", Format("a%")},
      {"%5", Format("%5")},
      {"1 %d", Format("%d %d", 1)},
      {"%s", Format("%s")},
      {"%n", Format("%n", 1)},  // never a write through an argument
      {"%*d", Format("%*d")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(Format, HugeFieldsAndOddNumbersDoNotBreakIt) {
  // The width does not fit in 32 bits, yet the result is exactly 65536 characters long.
  EXPECT_EQ(65536u, Format("%99999999999d", 1).size());
  // Infinities and NaNs are texts that go through the digit rounding.
  EXPECT_EQ("1.#INF00 -1.#INF00 1.#J 1 1.#INF00e+000 1.#INF",
            Format("%f %f %.2f %.0f %e %g", HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                   HUGE_VAL));
  EXPECT_EQ("1.#QNAN0 -1.#IND00 1.#R", Format("%f %f %.2f", std::nan(""),
                                             -std::numeric_limits<double>::quiet_NaN(),
                                             std::nan("")));
  // The magnitude of the lowest value has no positive counterpart of the same width, so plain
  // negation would overflow.
  EXPECT_EQ("-2147483648", Format("%d", INT32_MIN));
  EXPECT_EQ("-9223372036854775808", Format("%I64d", INT64_MIN));
}

}  // namespace
}  // namespace kvx
