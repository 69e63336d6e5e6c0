// plndump's decoder on any bytes: every kind forced and guessed, both renderings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "framework/data_file_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  for (kvx::DataFileKind hint :
       {kvx::DataFileKind::Unknown, kvx::DataFileKind::Software, kvx::DataFileKind::SystemFiles}) {
    kvx::DecodedFile file = kvx::DecodeDataFile(bytes, hint);
    // The error offset always lies inside the input, and a failure always names itself.
    if (!file.ok && (file.error.empty() || file.errorOffset > size)) std::abort();
    if (file.ok && !file.error.empty()) std::abort();
    kvx::RenderText(file, true);
    kvx::RenderJson(file, true);
    kvx::ErrorText(file);
  }
  return 0;
}
