/*
 * Turns the chosen categories into a list of part ids, builds those parts, and runs them through
 * detection, report and file output. ProcessDetectList fills the flags, BuildPartList makes a part
 * for each flagged id through the factory, and DetectAll and the two WriteAll calls then visit the
 * slots in part id order. A slot's index is its part id, and empty slots are normal. The walks
 * share one cursor, so one must not be started inside another. The first part that fails stops the
 * walk it is in.
 */
#include "framework/backbone.h"

#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx {

namespace {

// flags are indexes into the detect list and bits are positions in the collect mask. They can
// differ: memory starts the single part 10 but sets six bits.
struct CategoryBits {
  std::initializer_list<int> flags;
  std::initializer_list<int> bits;
};

// Indexed by Category, in the order ProcessDetectList handles them.
const CategoryBits kCategoryBits[kCategoryCount] = {
    {{4}, {4}},                      // system
    {{5}, {5}},                      // BIOS
    {{6}, {6}},                      // operating system
    {{15, 16}, {15, 16}},            // environment
    {{7}, {7}},                      // video
    {{3, 2}, {3, 2}},                // network
    {{10}, {8, 9, 10, 11, 12, 14}},  // memory
    {{13}, {13}},                    // keyboard
    {{18}, {18}},                    // mouse
    {{17, 19, 20}, {17, 19, 20}},    // ports
    {{1}, {1}},                      // processor
    {{21, 22}, {21, 22}},            // drives
    {{23}, {23}},                    // SCSI
    {{}, {63}},                      // DMI
};

// The ids BuildPartList creates, in order.
constexpr int kBuildOrder[] = {1, 2, 3, 4, 5, 6, 7, 10, 13, 15, 17, 18, 19, 20, 21, 22, 23};

}  // namespace

// The detect list is cleared first, but collectMask is only added to, so the caller must set its
// starting value.
int ProcessDetectList(const CategorySelection& selection, DetectList& detectList,
                      uint64_t& collectMask) {
  detectList.fill(0);
  for (int c = 0; c < kCategoryCount; ++c) {
    // A category counts when it is configured and not disabled; being disabled wins.
    if (selection.disabled[c] || !selection.configured[c]) continue;
    for (int id : kCategoryBits[c].flags) detectList[id] = 1;
    // The one is widened to 64 bits before the shift because the DMI category uses bit 63.
    for (int bit : kCategoryBits[c].bits) collectMask |= uint64_t{1} << bit;
  }
  if (selection.custom) collectMask |= uint64_t{1} << 27;
  return 1;
}

BackBone::BackBone(platform::Station& station, PartFactory factory)
    : station_(station), factory_(factory) {}

BackBone::~BackBone() {
  // A part that fails IsValid may not be ours to delete: it is left alone.
  for (Part*& part : slots_) {
    if (part && part->IsValid()) {
      delete part;
      part = nullptr;
    }
  }
}

// Takes ownership in both cases. After a result of 0 the part has been deleted and the caller must
// not touch it.
int BackBone::SetPart(Part* part, uint16_t partId) {
  if (partId >= kPartSlots) {
    delete part;  // no slot to keep it in
    return 0;
  }
  slots_[partId] = part;
  return 1;
}

Part* BackBone::First() {
  cursor_ = 0;
  return slots_[cursor_];
}

// A null result may be an empty slot as well as the end, so loops must test Done() and not the
// pointer. The cursor stops at kPartSlots however often this is called.
Part* BackBone::Next() {
  if (cursor_ < kPartSlots) ++cursor_;
  return cursor_ < kPartSlots ? slots_[cursor_] : nullptr;
}

int BackBone::ValidateAll() {
  for (Part* part = First(); !Done(); part = Next())
    if (part && !part->IsValid()) return 0;
  return 1;
}

int BackBone::BuildPartList(const DetectList& detectList) {
  int result = 1;
  bool nothingAdded = true;
  for (int id : kBuildOrder) {
    // Once a part turns out invalid, result is 0 and the remaining ids are skipped.
    if (!detectList[id] || !(result || nothingAdded)) continue;
    nothingAdded = false;
    std::unique_ptr<Part> made = factory_ ? factory_(id, station_) : nullptr;
    // A null from the factory leaves result unchanged, so an id without a part is not an error.
    if (!made) continue;  // no detector for this id in this build
    // The slots hold raw pointers and the destructor deletes valid parts, so the unique_ptr has to
    // give up ownership here.
    Part* part = made.release();
    SetPart(part, static_cast<uint16_t>(id));
    result = part->IsValid();
    if (!result) LogMessage("Error adding %s part to backbone", PartErrorName(id));
  }
  return ValidateAll() ? result : 0;
}

int BackBone::DetectAll() {
  LogMessage("Entering DetectAll");
  int result = 1;
  // With no parts at all the loop finds nothing to do and the result stays 1.
  for (Part* part = First(); !Done() && result; part = Next()) {
    if (!part) continue;
    if (!part->IsValid()) {
      LogMessage("invalid part found in DetectAll()");
      return 0;
    }
    LogMessage("calling detect for '%s'", part->Name());
    result = part->Detect();
    LogMessage("finished detecting '%s'", part->Name());
    if (!result) LogMessage("**** Error in Detect()");
  }
  return result;
}

int BackBone::WriteAll(ReportSink& sink) {
  LogMessage("Entering BackBone::WriteAll (to display)");
  int result = 1;
  for (Part* part = First(); !Done() && result; part = Next()) {
    if (!part) continue;
    if (!part->IsValid()) {
      LogMessage("invalid part found in WriteAll(display)");
      return 0;
    }
    LogMessage("calling Write (display) for '%s'", part->Name());
    // Parts with smaller ids have already sent their lines to the sink when a later one fails, so
    // a result of 0 can come with a partial report.
    result = part->Display(sink);
    LogMessage("finished writing '%s'", part->Name());
    if (!result) LogMessage("  *** error writing part '%s'", part->Name());
  }
  LogMessage("finished BackBone::WriteAll (to display)");
  return result;
}

int BackBone::WriteAll(const std::string& path) {
  LogMessage("Entering BackBone::WriteAll (to file %s)", path);
  InventoryFile file(station_.files(), path);
  LogMessage("Created datafile OK");
  if (!file.Open()) {
    LogMessage("Error opening file");
    return 0;
  }
  LogMessage("Opened file OK");
  int result = 1;
  for (Part* part = First(); !Done() && result; part = Next()) {
    if (!part) continue;
    if (!part->IsValid()) {
      LogMessage("invalid part found in WriteAll(file)");
      return 0;
    }
    LogMessage("calling Write (file) for '%s'", part->Name());
    result = part->Write(file);
    LogMessage("finished writing '%s'", part->Name());
    if (!result) LogMessage("*** error Write()");
  }
  LogMessage("About to close file");
  // The file is closed after a part has failed as well. A failed close turns the result to 0 even
  // when each part was written.
  if (file.Close()) {
    LogMessage("closed file OK");
  } else {
    LogMessage("error closing file");
    result = 0;
  }
  LogMessage("finished BackBone::WriteAll (to file)");
  return result;
}

}  // namespace kvx
