// The CPU part of the 16-bit agent (id 1): the processor identification and naming of the
// 32-bit part with KSDLL16's routines, one processor, and a speed from 50 readings timed on
// the millisecond clock.
#pragma once
#include <cstdint>

#include "detect/cpu.h"

namespace platform {
class Station;
}

namespace kvx::win16 {

class CpuPart : public kvx::CpuPart {
 public:
  explicit CpuPart(platform::Station& station);
  int Detect() override;
  int Display(ReportSink& sink) override;
  uint16_t GetAccurateSpeed() override;
};

}  // namespace kvx::win16
