/*
 * Identifies one processor and prints its report lines; a separate call times its speed against
 * the station's millisecond clock.
 */
#include "win16/cpu.h"

#include "detect/cpu_routines.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx::win16 {
namespace {
constexpr int kSpeedReadings = 50;
}  // namespace

CpuPart::CpuPart(platform::Station& station) : kvx::CpuPart(station) {}

int CpuPart::Detect() {
  Identify();  // no system information here: one processor
  return 1;
}

uint16_t CpuPart::GetAccurateSpeed() {
  platform::Clock& clock = station_.clock();
  // The measuring routine gets the clock as a callback, so it decides itself when to read the
  // time.
  return MeasureAccurateSpeed(station_.processor(), kSpeedReadings, [&] { return clock.GetTickCount(); });
}

int CpuPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("CPU Information:");
  sink.AddLine("CPU Type.............................%s", type);
  sink.AddLine("CPU Vendor...........................%s", vendor);
  // A speedMhz of 0 means no speed is known, and prints as UNKNOWN.
  sink.AddLine("CPU Speed............................%s",
               speedMhz ? Format("%d MHz", speedMhz) : std::string("UNKNOWN"));
  sink.AddLine("FPU Type.............................%s", fpuText);
  return 1;
}

}  // namespace kvx::win16
