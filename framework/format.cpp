// The printf of the 32-bit platform's C library, for the conversions the system uses.
#include "framework/format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kvx {

namespace {

// Keeps a huge width or precision from asking for a huge string, and keeps sums such as m.point +
// precision far from overflow.
constexpr int kMaxField = 1 << 16;  // widths and precisions beyond this are clamped

// One parsed conversion, filled from left to right by FormatArgs and only read by the functions
// that print it. A fresh one is made for each conversion, so no flag carries over to the next.
struct Conversion {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // -1: not given
  enum class Size {
    Default,
    Char,
    Short,
    Long,
    LongLong,
    Int64,
    Int32,
    LongDouble
  } size = Size::Default;
  char type = 0;
};

// The argument as an integer, before it is cut to the width of the conversion.
int64_t AsInteger(const FormatArg& arg) {
  // A text or a null pointer given to an integer conversion counts as 0; its address is not
  // printed.
  switch (arg.kind) {
    case FormatArg::Kind::Int:
      return arg.i;
    case FormatArg::Kind::Double:
      if (std::isnan(arg.d)) return 0;
      // Casting a double outside the int64_t range is undefined, so large values are pinned to the
      // limits first. The bounds sit a little inside the range, whose top is about 9.223e18.
      if (arg.d >= 9.2e18) return std::numeric_limits<int64_t>::max();
      if (arg.d <= -9.2e18) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(arg.d);
    default:
      return 0;
  }
}

double AsDouble(const FormatArg& arg) {
  if (arg.kind == FormatArg::Kind::Double) return arg.d;
  if (arg.kind == FormatArg::Kind::Int) return static_cast<double>(arg.i);
  return 0;
}

// Long is not among them: %ld is cut to 32 bits like %d, so 4294967301 prints as 5.
bool Is64(Conversion::Size s) {
  return s == Conversion::Size::LongLong || s == Conversion::Size::Int64;
}

// Pads `body` (sign and prefix already split off) to the field width. As on the platform,
// the 0 flag pads texts and characters with zeros too.
void Emit(std::string& out, const Conversion& conv, std::string_view prefix, std::string_view body,
          bool zeroPadAllowed) {
  size_t len = prefix.size() + body.size();
  // The comparison comes before the subtraction because the sizes are unsigned: a body longer than
  // its field would otherwise wrap round to an enormous pad. A width never cuts the text.
  size_t pad = conv.width > 0 && static_cast<size_t>(conv.width) > len ? conv.width - len : 0;
  if (conv.left) {
    out.append(prefix);
    out.append(body);
    out.append(pad, ' ');
  } else if (conv.zero && zeroPadAllowed) {
    // Zeros go between the sign and the digits: -42 with %06d has length 3 and pad 3, giving
    // "-00042".
    out.append(prefix);
    out.append(pad, '0');
    out.append(body);
  } else {
    out.append(pad, ' ');
    out.append(prefix);
    out.append(body);
  }
}

void FormatInteger(std::string& out, const Conversion& conv, const FormatArg& arg) {
  int64_t raw = AsInteger(arg);
  bool isSigned = conv.type == 'd' || conv.type == 'i';
  bool negative = false;
  uint64_t magnitude = 0;
  if (isSigned) {
    int64_t v;
    // The cut keeps the low bits and reads them as signed: 40000 with %hd becomes -25536.
    switch (conv.size) {
      case Conversion::Size::Char:
        v = static_cast<int8_t>(raw);
        break;
      case Conversion::Size::Short:
        v = static_cast<int16_t>(raw);
        break;
      default:
        v = Is64(conv.size) ? raw : static_cast<int32_t>(raw);
        break;
    }
    negative = v < 0;
    // Negating as unsigned also works for the lowest int64_t, whose magnitude 2^63 has no signed
    // form.
    magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  } else {
    uint64_t v = static_cast<uint64_t>(raw);
    switch (conv.size) {
      case Conversion::Size::Char:
        v = static_cast<uint8_t>(v);
        break;
      case Conversion::Size::Short:
        v = static_cast<uint16_t>(v);
        break;
      default:
        if (!Is64(conv.size)) v = static_cast<uint32_t>(v);
        break;
    }
    magnitude = v;
  }

  unsigned base = 10;
  const char* digits = "0123456789abcdef";
  if (conv.type == 'x') base = 16;
  if (conv.type == 'X' || conv.type == 'p') {
    base = 16;
    digits = "0123456789ABCDEF";
  }
  if (conv.type == 'o') base = 8;

  std::string body;
  // The lowest digit comes first, so each new one goes in front. Zero leaves the body empty, which
  // the precision steps below count on.
  for (uint64_t m = magnitude; m != 0; m /= base) body.insert(body.begin(), digits[m % base]);
  int precision = conv.precision;
  // Only the local copy changes, so the 0 flag still works for %p in the call of Emit. 0x1234
  // prints as "00001234".
  if (conv.type == 'p' && precision < 0) precision = 8;
  if (precision >= 0 && body.size() < static_cast<size_t>(precision))
    body.insert(0, precision - body.size(), '0');
  // Zero prints "0" only when no precision is given; with %.0d it prints nothing.
  if (precision < 0 && magnitude == 0) body = "0";
  // The leading 0 is added only if the precision has not already put one there: 8 with %#o gives
  // "010".
  if (conv.type == 'o' && conv.alt && (body.empty() || body[0] != '0')) body.insert(0, "0");

  std::string_view prefix;
  if (isSigned) {
    if (negative)
      prefix = "-";
    else if (conv.plus)
      prefix = "+";
    else if (conv.space)
      prefix = " ";
  }
  if (conv.alt && magnitude != 0 && conv.type == 'x') prefix = "0x";
  if (conv.alt && magnitude != 0 && conv.type == 'X') prefix = "0X";
  // A given precision turns the 0 flag off for integers: 7 with %05.3d is "007" behind two blanks.
  // Doubles and texts keep the flag.
  Emit(out, conv, prefix, body, conv.precision < 0);
}

// A double as the platform's library sees it before rounding: the digits of 0.DDD x 10^point.
// Finite values carry at most 17 significant digits (what follows them reads as zeros).
// Infinities and NaNs are the texts "1#INF", "1#QNAN", "1#SNAN" and "1#IND" with the point
// after the 1; they go through the same rounding, hence "1.#INF00" for %f and "1.#J" for %.2f.
struct Mantissa {
  std::string digits;
  int point = 1;
};

Mantissa MantissaOf(double v) {  // the sign is left to the caller
  if (std::isinf(v)) return {"1#INF", 1};
  if (std::isnan(v)) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    uint64_t payload = bits & 0x000FFFFFFFFFFFFFull;
    // The top payload bit marks a quiet NaN, so a clear one means signalling. A negative quiet NaN
    // with no other payload bit set is the indefinite value.
    if (!(payload & 0x0008000000000000ull)) return {"1#SNAN", 1};
    if (bits >> 63 && payload == 0x0008000000000000ull) return {"1#IND", 1};
    return {"1#QNAN", 1};
  }
  if (v == 0) return {"0", 1};
  char text[32];
  // d.dddddddddddddddde+XX, correctly rounded
  std::snprintf(text, sizeof text, "%.16e", std::fabs(v));
  Mantissa m;
  m.digits.push_back(text[0]);
  // Index 2 is past the first digit and the point, and index 19 is the sign of the exponent.
  // 1234.5 gives "1.2345000000000000e+03", so the point is 3 + 1 = 4.
  m.digits.append(text + 2, 16);
  m.point = std::atoi(text + 19) + 1;
  return m;
}

// Keeps `count` digits (zeros past the end) and rounds half up on the next one; a carry out of
// the first digit adds a digit in front and moves the point. No digits when count < 0.
std::string RoundMantissa(Mantissa& m, int count) {
  // The value is then too small to reach the last printed place even by rounding: 0.004 with %.1f
  // has point -2 and count -1, and prints "0.0".
  if (count < 0) return "";
  std::string kept = m.digits.substr(0, std::min<size_t>(count, m.digits.size()));
  kept.resize(static_cast<size_t>(count), '0');
  // Letters compare above '5' in ASCII, so the infinity and NaN texts round up too: "1#I" followed
  // by N becomes "1#J".
  if (static_cast<size_t>(count) < m.digits.size() && m.digits[count] >= '5') {
    int i = count - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i >= 0) {
      ++kept[i];
    } else {
      // Either all kept digits were 9 or none were kept. 9.96 with %.1f goes from "99" to "100"
      // with point 2, hence "10.0"; 0.05 with %.1f keeps nothing and becomes "1" with point 0,
      // hence "0.1".
      kept.insert(kept.begin(), '1');
      ++m.point;
    }
  }
  return kept;
}

// ddd.ddd from rounded digits: `precision` digits behind the point.
std::string FixedText(const std::string& digits, int point, int precision, bool alt) {
  std::string text;
  if (point <= 0)
    text = "0";
  else
    text.append(digits, 0, static_cast<size_t>(point));
  if (precision > 0 || alt) text.push_back('.');
  for (int i = 0; i < precision; ++i) {
    // A negative place is a zero between the point and the first digit: 0.05 with %.2f has digits
    // "5" and point -1, so i = 0 gives '0' and i = 1 gives '5'.
    int64_t at = int64_t{point} + i;
    text.push_back(at >= 0 && static_cast<size_t>(at) < digits.size() ? digits[at] : '0');
  }
  return text;
}

// d.ddde+XXX: the platform prints at least three exponent digits.
std::string ExponentText(const std::string& digits, int point, int precision, bool alt,
                         char e) {
  std::string text(1, digits[0]);
  if (precision > 0 || alt) text.push_back('.');
  // Exactly `precision` digits are taken, which drops the extra one a carry leaves: 9.96 with %.1e
  // has "100" and prints "1.0e+001".
  text.append(digits, 1, static_cast<size_t>(precision));
  int exponent = digits[0] == '0' ? 0 : point - 1;
  text.push_back(e);
  text.push_back(exponent < 0 ? '-' : '+');
  std::string number = std::to_string(exponent < 0 ? -exponent : exponent);
  if (number.size() < 3) text.append(3 - number.size(), '0');
  text.append(number);
  return text;
}

// %g drops the zeros at the end of the fraction, and the point when nothing is left of it.
void CropZeros(std::string& text) {
  size_t dot = text.find('.');
  if (dot == std::string::npos) return;
  // The fraction ends where the exponent starts, so the exponent keeps its zeros: "1.50000e+010"
  // becomes "1.5e+010".
  size_t end = text.find_first_of("eE", dot);
  if (end == std::string::npos) end = text.size();
  size_t keep = end;
  while (keep > dot + 1 && text[keep - 1] == '0') --keep;
  if (keep == dot + 1) keep = dot;
  text.erase(keep, end - keep);
}

void FormatFloating(std::string& out, const Conversion& conv, const FormatArg& arg) {
  double v = AsDouble(arg);
  Mantissa m = MantissaOf(v);
  std::string prefix;
  // The sign bit is tested, not v < 0, so that -0.0 and negative NaNs keep their minus sign.
  if (std::signbit(v)) {
    prefix = "-";
  } else if (conv.plus) {
    prefix = "+";
  } else if (conv.space) {
    prefix = " ";
  }
  int precision = conv.precision < 0 ? 6 : conv.precision;
  std::string body;
  char e = conv.type == 'E' || conv.type == 'G' ? 'E' : 'e';
  if (conv.type == 'f') {
    // %f counts its digits from the point, so the number to keep depends on the size of the value.
    // Rounding may move m.point, so it must be done before FixedText reads the point.
    std::string digits = RoundMantissa(m, m.point + precision);
    body = FixedText(digits, m.point, precision, conv.alt);
  } else if (conv.type == 'e' || conv.type == 'E') {
    std::string digits = RoundMantissa(m, precision + 1);
    body = ExponentText(digits, m.point, precision, conv.alt, e);
  } else {
    int significant = precision == 0 ? 1 : precision;
    std::string digits = RoundMantissa(m, significant);
    // Taken after rounding, since a carry can change the style: 999999.5 with %g rounds to
    // exponent 6 and prints "1e+006", not "1000000".
    int exponent = digits[0] == '0' ? 0 : m.point - 1;
    if (exponent < -4 || exponent >= significant)
      body = ExponentText(digits, m.point, significant - 1, conv.alt, e);
    else
      body = FixedText(digits, m.point, significant - 1 - exponent, conv.alt);
    if (!conv.alt) CropZeros(body);
  }
  Emit(out, conv, prefix, body, true);
}

void FormatText(std::string& out, const Conversion& conv, const FormatArg& arg) {
  std::string_view text;
  // Holds the digits of a number given to %s. It must live as long as `text`, which only points
  // into it.
  std::string number;
  switch (arg.kind) {
    case FormatArg::Kind::Text:
      text = arg.s;
      break;
    case FormatArg::Kind::Pointer:
      text = "(null)";
      break;
    case FormatArg::Kind::Int:
      number = std::to_string(arg.i);
      text = number;
      break;
    case FormatArg::Kind::Double:
      number = std::to_string(arg.d);
      text = number;
      break;
  }
  // A C string ends at its first NUL.
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // The cut applies to the null text as well: a null pointer with %.3s prints "(nu".
  if (conv.precision >= 0 && text.size() > static_cast<size_t>(conv.precision))
    text = text.substr(0, conv.precision);
  Emit(out, conv, "", text, true);
}

void FormatChar(std::string& out, const Conversion& conv, const FormatArg& arg) {
  // Only the low byte counts: 321 prints 'A'. A 0 goes out as a real NUL byte, because the view is
  // given its length.
  char c = static_cast<char>(static_cast<uint8_t>(AsInteger(arg)));
  Emit(out, conv, "", std::string_view(&c, 1), true);
}

// Moves pos past the digits and returns their value, or 0 when there are none, so "%.f" means
// precision 0. Beyond the limit digits are still consumed, or the conversion letter would be
// looked for in the middle of the number.
int ParseNumber(std::string_view format, size_t& pos) {
  int value = 0;
  while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
    if (value < kMaxField) value = value * 10 + (format[pos] - '0');
    ++pos;
  }
  return value < kMaxField ? value : kMaxField;
}

// Limits the 64-bit value before narrowing it, so a * argument of 2^32 gives the largest width and
// not 0.
int Clamp(int64_t v) {
  if (v > kMaxField) return kMaxField;
  if (v < -kMaxField) return -kMaxField;
  return static_cast<int>(v);
}

}  // namespace

// Copies plain text and reads each conversion as flags, width, precision, size and letter.
// Arguments are taken strictly from left to right, a * taking its own before the value: "%*d" with
// 5 and 42 gives "   42". Surplus arguments are ignored.
std::string FormatArgs(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;  // next argument
  size_t pos = 0;
  while (pos < format.size()) {
    char ch = format[pos];
    if (ch != '%') {
      out.push_back(ch);
      ++pos;
      continue;
    }
    size_t start = pos++;
    if (pos < format.size() && format[pos] == '%') {
      out.push_back('%');
      ++pos;
      continue;
    }
    Conversion conv;
    // Flags are read before the width, so in "%05d" the 0 is a flag and the 5 the width.
    for (; pos < format.size(); ++pos) {
      char f = format[pos];
      if (f == '-')
        conv.left = true;
      else if (f == '+')
        conv.plus = true;
      else if (f == ' ')
        conv.space = true;
      else if (f == '#')
        conv.alt = true;
      else if (f == '0')
        conv.zero = true;
      else
        break;
    }
    bool missing = false;
    if (pos < format.size() && format[pos] == '*') {
      ++pos;
      if (next < args.size()) {
        int w = Clamp(AsInteger(args[next++]));
        if (w < 0) {
          conv.left = true;
          w = -w;
        }
        conv.width = w;
      } else {
        missing = true;
      }
    } else {
      conv.width = ParseNumber(format, pos);
    }
    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      if (pos < format.size() && format[pos] == '*') {
        ++pos;
        if (next < args.size()) {
          int p = Clamp(AsInteger(args[next++]));
          conv.precision = p < 0 ? -1 : p;
        } else {
          missing = true;
        }
      } else {
        conv.precision = ParseNumber(format, pos);
      }
    }
    std::string_view rest = format.substr(pos);
    // Longer prefixes are tested before the shorter ones they start with. If "h" came first,
    // "%hhd" would lose one h and meet the other as an unknown letter.
    if (rest.starts_with("I64")) {
      conv.size = Conversion::Size::Int64;
      pos += 3;
    } else if (rest.starts_with("I32")) {
      conv.size = Conversion::Size::Int32;
      pos += 3;
    } else if (rest.starts_with("ll")) {
      conv.size = Conversion::Size::LongLong;
      pos += 2;
    } else if (rest.starts_with("hh")) {
      conv.size = Conversion::Size::Char;
      pos += 2;
    } else if (rest.starts_with("h")) {
      conv.size = Conversion::Size::Short;
      pos += 1;
    } else if (rest.starts_with("l")) {
      conv.size = Conversion::Size::Long;  // 32-bit on the platform
      pos += 1;
    } else if (rest.starts_with("L")) {
      conv.size = Conversion::Size::LongDouble;
      pos += 1;
    } else if (rest.starts_with("I")) {
      conv.size = Conversion::Size::Int32;  // pointer-sized
      pos += 1;
    }
    char type = pos < format.size() ? format[pos] : 0;
    // strchr also finds the terminating NUL, so type 0, the end of the format, must be ruled out
    // first.
    bool known = type != 0 && std::strchr("diuxXocspfeEgG", type) != nullptr;
    if (!known || missing || next >= args.size()) {
      // Unknown conversions and conversions without an argument stand as they are written.
      if (type != 0) ++pos;
      // Arguments already taken by a * stay taken, so the next conversion goes on behind them.
      out.append(format.substr(start, pos - start));
      continue;
    }
    ++pos;
    conv.type = type;
    const FormatArg& arg = args[next++];
    switch (type) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p':
        FormatInteger(out, conv, arg);
        break;
      case 'c':
        FormatChar(out, conv, arg);
        break;
      case 's':
        FormatText(out, conv, arg);
        break;
      default:
        FormatFloating(out, conv, arg);
        break;
    }
  }
  return out;
}

}  // namespace kvx
