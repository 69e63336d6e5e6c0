// The DMI client on whatever a service layer answers: a layer that fills each confirm buffer,
// status and confirm count from the input, and the whole DMI inventory run over it. The
// client reads nothing outside the confirm buffer (the sanitizers watch) and always ends.
//
// Input: one answer after the other, each a 2-byte length n, the 4-byte status, the 4-byte
// confirm count and n bytes for the start of the confirm buffer. Commands after the last
// answer find an empty buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dmi/dmi_inv.h"
#include "dmi_fuzz_station.h"
#include "framework/report.h"
#include "platform/address_space.h"
#include "platform/dmi.h"

namespace {

uint32_t Word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

class FuzzLayer : public platform::DmiLibrary {
 public:
  FuzzLayer(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool HasExport(std::string_view name) override { return name == "DmiInvoke"; }
  uint32_t DmiInvoke(std::span<uint8_t, platform::kDmiCommandBlockSize> block) override {
    if (Word(&block[4]) == 0x100) callback_ = platform::AddressSpace::FindCallback(Word(&block[64]));
    uint8_t* confirm = platform::AddressSpace::Find(Word(&block[32]), Word(&block[28]));
    const size_t length = confirm ? Word(&block[28]) : 0;
    if (pos_ + 10 <= size_) {
      const size_t n = static_cast<size_t>(data_[pos_]) | static_cast<size_t>(data_[pos_ + 1]) << 8;
      std::memcpy(&block[44], data_ + pos_ + 2, 4);
      std::memcpy(&block[40], data_ + pos_ + 6, 4);
      pos_ += 10;
      const size_t take = std::min({n, size_ - pos_, length});
      if (take) std::memcpy(confirm, data_ + pos_, take);
      pos_ += std::min(n, size_ - pos_);
    }
    if (callback_) callback_(0);
    return 0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  platform::Callback32 callback_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dmi_fuzz::FuzzStation& station = dmi_fuzz::Station();
  station.libraries_.layer = std::make_shared<FuzzLayer>(data, size);
  kvx::ReportSink sink(&station.ui());
  {
    kvx::CDmiInv inv(station);
    if (inv.Initialize(sink, 0)) {
      inv.DetectAll();
      inv.DisplayAll(sink);
      const char* path = "C:\\FUZZ.NDH";
      station.files().DeleteFile(path);
      inv.WriteAll(path);
    }
    inv.Shutdown();
  }
  static_cast<platform::RecordingUi&>(station.ui()).lines.clear();
  station.libraries_.layer.reset();
  return 0;
}
