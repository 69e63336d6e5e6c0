// The printf of the 32-bit platform's C library, for the conversions the system uses.
#include "framework/format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kvx {

namespace {

constexpr int kMaxField = 1 << 16;  // widths and precisions beyond this are clamped

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // -1: not given
  enum class Size { Default, Char, Short, Long, LongLong, Int64, Int32, LongDouble } size =
      Size::Default;
  char conv = 0;
};

// Text of an argument taken as an integer of the conversion's width.
int64_t AsInteger(const FormatArg& arg) {
  switch (arg.kind) {
    case FormatArg::Kind::Int:
      return arg.i;
    case FormatArg::Kind::Double:
      if (std::isnan(arg.d)) return 0;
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

bool Is64(Spec::Size s) { return s == Spec::Size::LongLong || s == Spec::Size::Int64; }

// Pads `body` (sign and prefix already split off) to the field width. As on the platform,
// the 0 flag pads texts and characters with zeros too.
void Emit(std::string& out, const Spec& spec, std::string_view prefix, std::string_view body,
          bool zeroPadAllowed) {
  size_t len = prefix.size() + body.size();
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > len ? spec.width - len : 0;
  if (spec.left) {
    out.append(prefix);
    out.append(body);
    out.append(pad, ' ');
  } else if (spec.zero && zeroPadAllowed) {
    out.append(prefix);
    out.append(pad, '0');
    out.append(body);
  } else {
    out.append(pad, ' ');
    out.append(prefix);
    out.append(body);
  }
}

void FormatInteger(std::string& out, const Spec& spec, const FormatArg& arg) {
  int64_t raw = AsInteger(arg);
  bool isSigned = spec.conv == 'd' || spec.conv == 'i';
  bool negative = false;
  uint64_t magnitude = 0;
  if (isSigned) {
    int64_t v;
    switch (spec.size) {
      case Spec::Size::Char: v = static_cast<int8_t>(raw); break;
      case Spec::Size::Short: v = static_cast<int16_t>(raw); break;
      default: v = Is64(spec.size) ? raw : static_cast<int32_t>(raw); break;
    }
    negative = v < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  } else {
    uint64_t v = static_cast<uint64_t>(raw);
    switch (spec.size) {
      case Spec::Size::Char: v = static_cast<uint8_t>(v); break;
      case Spec::Size::Short: v = static_cast<uint16_t>(v); break;
      default:
        if (!Is64(spec.size)) v = static_cast<uint32_t>(v);
        break;
    }
    magnitude = v;
  }

  unsigned base = 10;
  const char* digits = "0123456789abcdef";
  if (spec.conv == 'x') base = 16;
  if (spec.conv == 'X' || spec.conv == 'p') {
    base = 16;
    digits = "0123456789ABCDEF";
  }
  if (spec.conv == 'o') base = 8;

  std::string body;
  for (uint64_t m = magnitude; m != 0; m /= base) body.insert(body.begin(), digits[m % base]);
  int precision = spec.precision;
  if (spec.conv == 'p' && precision < 0) precision = 8;
  if (precision >= 0 && body.size() < static_cast<size_t>(precision))
    body.insert(0, precision - body.size(), '0');
  if (precision < 0 && magnitude == 0) body = "0";
  if (spec.conv == 'o' && spec.alt && (body.empty() || body[0] != '0')) body.insert(0, "0");

  std::string prefix;
  if (isSigned) {
    if (negative)
      prefix = "-";
    else if (spec.plus)
      prefix = "+";
    else if (spec.space)
      prefix = " ";
  }
  if (spec.alt && magnitude != 0 && spec.conv == 'x') prefix = "0x";
  if (spec.alt && magnitude != 0 && spec.conv == 'X') prefix = "0X";
  Emit(out, spec, prefix, body, spec.precision < 0);
}

// The three-digit exponent of the platform's library: 1.500000e+000.
void WidenExponent(std::string& text) {
  size_t e = text.find_first_of("eE");
  if (e == std::string::npos || e + 1 >= text.size()) return;
  size_t digitsAt = e + 2;
  size_t count = text.size() - digitsAt;
  if (count < 3) text.insert(digitsAt, 3 - count, '0');
}

void FormatFloating(std::string& out, const Spec& spec, const FormatArg& arg) {
  double v = AsDouble(arg);
  std::string prefix;
  if (std::signbit(v) && !std::isnan(v)) {
    prefix = "-";
    v = -v;
  } else if (spec.plus) {
    prefix = "+";
  } else if (spec.space) {
    prefix = " ";
  }
  std::string body;
  if (std::isinf(v)) {
    body = "1.#INF";
  } else if (std::isnan(v)) {
    body = "1.#QNAN";
  } else {
    char fmt[16];
    int n = 0;
    fmt[n++] = '%';
    if (spec.alt) fmt[n++] = '#';
    fmt[n++] = '.';
    fmt[n++] = '*';
    fmt[n++] = spec.conv;
    fmt[n] = 0;
    int precision = spec.precision < 0 ? 6 : spec.precision;
    int len = std::snprintf(nullptr, 0, fmt, precision, v);
    if (len > 0) {
      body.resize(static_cast<size_t>(len) + 1);
      std::snprintf(body.data(), body.size(), fmt, precision, v);
      body.resize(static_cast<size_t>(len));
    }
    WidenExponent(body);
  }
  Emit(out, spec, prefix, body, true);
}

void FormatText(std::string& out, const Spec& spec, const FormatArg& arg) {
  std::string_view text;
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
  if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
    text = text.substr(0, spec.precision);
  Emit(out, spec, "", text, true);
}

void FormatChar(std::string& out, const Spec& spec, const FormatArg& arg) {
  char c = static_cast<char>(static_cast<uint8_t>(AsInteger(arg)));
  Emit(out, spec, "", std::string_view(&c, 1), true);
}

int ParseNumber(std::string_view format, size_t& pos) {
  int value = 0;
  while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
    if (value < kMaxField) value = value * 10 + (format[pos] - '0');
    ++pos;
  }
  return value < kMaxField ? value : kMaxField;
}

int Clamp(int64_t v) {
  if (v > kMaxField) return kMaxField;
  if (v < -kMaxField) return -kMaxField;
  return static_cast<int>(v);
}

}  // namespace

std::string FormatArgs(std::string_view format, const std::vector<FormatArg>& args) {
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
    Spec spec;
    for (; pos < format.size(); ++pos) {
      char f = format[pos];
      if (f == '-')
        spec.left = true;
      else if (f == '+')
        spec.plus = true;
      else if (f == ' ')
        spec.space = true;
      else if (f == '#')
        spec.alt = true;
      else if (f == '0')
        spec.zero = true;
      else
        break;
    }
    bool missing = false;
    if (pos < format.size() && format[pos] == '*') {
      ++pos;
      if (next < args.size()) {
        int w = Clamp(AsInteger(args[next++]));
        if (w < 0) {
          spec.left = true;
          w = -w;
        }
        spec.width = w;
      } else {
        missing = true;
      }
    } else {
      spec.width = ParseNumber(format, pos);
    }
    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      if (pos < format.size() && format[pos] == '*') {
        ++pos;
        if (next < args.size()) {
          int p = Clamp(AsInteger(args[next++]));
          spec.precision = p < 0 ? -1 : p;
        } else {
          missing = true;
        }
      } else {
        spec.precision = ParseNumber(format, pos);
      }
    }
    std::string_view rest = format.substr(pos);
    if (rest.starts_with("I64")) {
      spec.size = Spec::Size::Int64;
      pos += 3;
    } else if (rest.starts_with("I32")) {
      spec.size = Spec::Size::Int32;
      pos += 3;
    } else if (rest.starts_with("ll")) {
      spec.size = Spec::Size::LongLong;
      pos += 2;
    } else if (rest.starts_with("hh")) {
      spec.size = Spec::Size::Char;
      pos += 2;
    } else if (rest.starts_with("h")) {
      spec.size = Spec::Size::Short;
      pos += 1;
    } else if (rest.starts_with("l")) {
      spec.size = Spec::Size::Long;  // 32-bit on the platform
      pos += 1;
    } else if (rest.starts_with("L")) {
      spec.size = Spec::Size::LongDouble;
      pos += 1;
    } else if (rest.starts_with("I")) {
      spec.size = Spec::Size::Int32;  // pointer-sized
      pos += 1;
    }
    char conv = pos < format.size() ? format[pos] : 0;
    bool known = conv != 0 && std::strchr("diuxXocspfeEgG", conv) != nullptr;
    if (!known || missing || next >= args.size()) {
      // Unknown conversions and conversions without an argument stand as they are written.
      if (conv != 0) ++pos;
      out.append(format.substr(start, pos - start));
      continue;
    }
    ++pos;
    spec.conv = conv;
    const FormatArg& arg = args[next++];
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p':
        FormatInteger(out, spec, arg);
        break;
      case 'c':
        FormatChar(out, spec, arg);
        break;
      case 's':
        FormatText(out, spec, arg);
        break;
      default:
        FormatFloating(out, spec, arg);
        break;
    }
  }
  return out;
}

}  // namespace kvx
