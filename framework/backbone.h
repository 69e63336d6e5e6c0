// The BackBone: the part list of one hardware collection, driven in ascending part id and
// stopping at the first failure.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/part.h"

namespace platform {
class Station;
}

namespace kvx {

class ReportSink;

using DetectList = std::array<uint32_t, kPartSlots>;

// The categories, in the order ProcessDetectList handles them.
enum Category {
  kCatSystem,
  kCatBios,
  kCatOperatingSystem,
  kCatEnvironment,
  kCatVideo,
  kCatNetwork,
  kCatMemory,
  kCatKeyboard,
  kCatMouse,
  kCatPort,
  kCatCpu,
  kCatDiskDrive,
  kCatScsi,
  kCatDmi,
  kCategoryCount
};

struct CategorySelection {
  bool disabled[kCategoryCount] = {};  // the disabling option was given (/SYSTEM, /BIOS ...)
  bool configured[kCategoryCount] = {true, true, true, true, true, true, true,
                                     true, true, true, true, true, true, true};
  bool custom = false;  // /CUSTOM
};

// Fills a fresh DetectList and sets the mask bits of the selected categories (bit 27 for
// /CUSTOM). The mask is left as it is otherwise. Returns non-zero.
int ProcessDetectList(const CategorySelection& selection, DetectList& detectList,
                      uint64_t& collectMask);

// Makes the part of an id; null when this build has no part for it.
using PartFactory = std::unique_ptr<Part> (*)(int partId, platform::Station& station);

class BackBone {
 public:
  BackBone(platform::Station& station, PartFactory factory);
  ~BackBone();
  BackBone(const BackBone&) = delete;
  BackBone& operator=(const BackBone&) = delete;

  int BuildPartList(const DetectList& detectList);
  int DetectAll();
  int WriteAll(ReportSink& sink);        // to display
  int WriteAll(const std::string& path);  // to file
  int ValidateAll();
  int SetPart(Part* part, uint16_t partId);  // takes ownership

  // Iteration over the slots through the cursor.
  Part* First();
  Part* Next();
  bool Done() const { return cursor_ > kPartSlots - 1; }

 private:
  platform::Station& station_;
  PartFactory factory_;
  std::array<Part*, kPartSlots> slots_{};
  uint16_t cursor_ = 0;
};

}  // namespace kvx
