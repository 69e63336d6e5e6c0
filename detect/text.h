// Small text helpers the detectors share.
#pragma once
#include <cstddef>
#include <string>

namespace kvx {

// The text cut to the field it is stored in.
inline std::string Cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

}  // namespace kvx
