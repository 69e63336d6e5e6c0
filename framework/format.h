// The one printf-style formatter behind every fixed text of the system. Formats are always
// the program's own texts. Integer conversions take the width the 32-bit platform gives
// them: %d %i %u %x %X %ld %lu %lx %c are 32-bit, %I64u %I64d %I64x 64-bit, %hd %hu 16-bit;
// %s takes text, %f %g %e doubles; flags - + blank # 0, widths, precisions and * as usual.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kvx {

struct FormatArg {
  enum class Kind { Int, Double, Text, Pointer } kind;
  int64_t i = 0;
  double d = 0;
  std::string_view s;

  template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
  FormatArg(T v) : kind(Kind::Int), i(static_cast<int64_t>(v)) {}
  FormatArg(double v) : kind(Kind::Double), d(v) {}
  FormatArg(float v) : kind(Kind::Double), d(v) {}
  FormatArg(const char* v) : kind(Kind::Text), s(v ? std::string_view(v) : std::string_view()) {
    if (!v) kind = Kind::Pointer;
  }
  FormatArg(char* v) : FormatArg(static_cast<const char*>(v)) {}
  FormatArg(const std::string& v) : kind(Kind::Text), s(v) {}
  FormatArg(std::string_view v) : kind(Kind::Text), s(v) {}
};

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatArgs(format, list);
}

}  // namespace kvx
