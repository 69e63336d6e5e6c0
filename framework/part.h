// The part model: one Part per hardware category, with its id, the 0xDEAD signature and a
// 64-byte name. The BackBone drives every part through Detect, Display and Write.
#pragma once
#include <cstdint>

namespace kvx {

class ReportSink;
class InventoryFile;

constexpr uint16_t kPartSignature = 0xDEAD;
constexpr int kPartSlots = 28;  // ids 0..27

class Part {
 public:
  // A null name gives "unknown (part id %d)".
  Part(uint16_t partId, const char* name);
  virtual ~Part();
  virtual int Detect() = 0;
  virtual int Display(ReportSink& sink) = 0;
  virtual int Write(InventoryFile& file) = 0;
  // Non-zero when the signature is 0xDEAD and the id is 1..27.
  int IsValid() const;

  uint16_t PartId() const { return partId_; }
  const char* Name() const { return name_; }

 protected:
  uint16_t partId_;
  uint16_t signature_;
  char name_[64];
};

// Names of the part ids: the one the part holds, and the one "Error adding %s part to
// backbone" uses. Null for ids without a part.
const char* PartName(int partId);
const char* PartErrorName(int partId);

// The placeholder parts 2 ("Lan Card") and 22 ("Physical Drive"): nothing to detect, show or
// write, and never failing.
class PlaceholderPart : public Part {
 public:
  explicit PlaceholderPart(uint16_t partId);
  int Detect() override { return 1; }
  int Display(ReportSink&) override { return 1; }
  int Write(InventoryFile&) override { return 1; }
};

}  // namespace kvx
