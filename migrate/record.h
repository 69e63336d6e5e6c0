// Fixed-length records of the migration's databases as bytes: little-endian integers and
// zero-terminated texts at fixed offsets.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace kvx {

inline uint32_t GetU32(std::span<const uint8_t> rec, size_t at) {
  const uint8_t* p = rec.data() + at;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void PutU32(std::span<uint8_t> rec, size_t at, uint32_t value) {
  uint8_t* p = rec.data() + at;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// `width` bytes from `from` in `source` to `to` in `target`.
inline void MoveBytes(std::span<uint8_t> target, size_t to, std::span<const uint8_t> source,
                      size_t from, size_t width) {
  std::memcpy(target.data() + to, source.data() + from, width);
}

// The text of the `width`-byte field at `at`: up to its zero, or the whole field.
inline std::string_view TextAt(std::span<const uint8_t> rec, size_t at, size_t width) {
  const char* p = reinterpret_cast<const char*>(rec.data() + at);
  const void* zero = std::memchr(p, 0, width);
  return std::string_view(p,
                          zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : width);
}

// `text` into the `width`-byte field at `at`, cut to fit with its terminating zero; the rest
// of the field is zeroed.
inline void PutText(std::span<uint8_t> rec, size_t at, size_t width, std::string_view text) {
  const size_t n = text.size() < width ? text.size() : width - 1;
  std::memmove(rec.data() + at, text.data(), n);
  std::memset(rec.data() + at + n, 0, width - n);
}

// Converts the text of a field to upper case (ASCII letters) in place.
inline void UpperCaseText(std::span<uint8_t> rec, size_t at, size_t width) {
  for (size_t i = at; i < at + width && rec[i] != 0; ++i) {
    if (rec[i] >= 'a' && rec[i] <= 'z') rec[i] = static_cast<uint8_t>(rec[i] - 32);
  }
}

}  // namespace kvx
