// plndump's decoder on any bytes: every kind forced and guessed, every rendering, and the
// stream read in small pieces and without its size decoding as the whole input does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <span>

#include "framework/data_file_decoder.h"
#include "framework/data_file_render.h"

namespace {

// Hands out the input a few bytes at a time, and does not tell its size.
class TricklingSource : public kvx::ByteSource {
 public:
  explicit TricklingSource(std::span<const uint8_t> data) : data_(data) {}
  size_t Read(uint8_t* out, size_t n) override {
    const size_t count = std::min({n, data_.size() - at_, size_t{1} + at_ % 7});
    std::copy(data_.begin() + static_cast<std::ptrdiff_t>(at_),
              data_.begin() + static_cast<std::ptrdiff_t>(at_ + count), out);
    at_ += count;
    return count;
  }
  bool Rewind() override {
    at_ = 0;
    return true;
  }
  std::optional<uint64_t> Size() const override { return std::nullopt; }

 private:
  std::span<const uint8_t> data_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  for (kvx::DataFileKind hint :
       {kvx::DataFileKind::Unknown, kvx::DataFileKind::Software, kvx::DataFileKind::SystemFiles}) {
    kvx::DecodedFile file = kvx::DecodeDataFile(bytes, hint);
    // The error offset always lies inside the input, and a failure always names itself.
    if (!file.ok && (file.error.empty() || file.errorOffset > size)) std::abort();
    if (file.ok && !file.error.empty()) std::abort();
    const std::string text = kvx::RenderText(file, true);
    kvx::RenderJson(file, true);
    kvx::ErrorText(file);

    // In pieces the same records come, and the same fault at the same offset; only a system
    // file cut in its contents is announced before the cut when the size is not known.
    TricklingSource trickle(bytes);
    std::ostringstream streamed;
    kvx::TextSink sink(streamed, true);
    kvx::DecodeStatus status = kvx::DecodeStream(trickle, hint, sink);
    if (status.ok != file.ok || status.errorOffset != file.errorOffset) std::abort();
    if (file.ok && streamed.str() != text) std::abort();

    std::ostringstream other;
    kvx::SpanSource again(bytes);
    kvx::ReadableSink readable(other, true);
    kvx::DecodeStream(again, hint, readable);
    again.Rewind();
    kvx::SummarySink summary(other);
    kvx::DecodeStream(again, hint, summary);
  }
  return 0;
}
