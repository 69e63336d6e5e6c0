// Processor identification (CPUID where the processor has it, flag-register probes where it
// has not) and the clock-speed measurement, run on the station's processor service.
#pragma once
#include <cstdint>
#include <functional>

namespace platform {
class Processor;
}

namespace kvx {

constexpr uint16_t kCloneFlag = 0x8000;  // bit 15 of the family code

// The clone flag: set by the CPUID routines on a vendor other than GenuineIntel, assigned by
// the division test of processors without CPUID. Process-wide, 0 at start.
int& CpuCloneFlag();
void ResetCpuCloneFlag();

uint16_t WINCPUIDSUPPORT(platform::Processor& cpu);
// Family number in the low byte (0 8086, 2 80286, 3 80386, 4 80486 without CPUID, else
// the CPUID family), bit 15 the clone flag.
uint16_t WINCPUID(platform::Processor& cpu);
// Low 16 bits of leaf 1 EAX; without CPUID the family code shifted left by 8.
uint16_t WINCPUIDEXT(platform::Processor& cpu);
uint32_t WINCPUFEATURES(platform::Processor& cpu);
// Writes the 12 vendor characters into `buffer` (no terminator); without CPUID an empty
// string and 0.
int WINCPUVENDOR(platform::Processor& cpu, char* buffer);
void WIN_GET_CPUID_INFO(platform::Processor& cpu, uint32_t leaf, uint32_t* eax, uint32_t* ebx,
                        uint32_t* ecx, uint32_t* edx);

struct SpeedReading {
  uint32_t cycles = 0;
  uint32_t elapsedMicroseconds = 0;
  uint32_t rawMhz = 0;
  uint32_t normalizedMhz = 0;
};

// Clocks 0 picks the time-stamp method or the timing loop by the processor.
SpeedReading CPUSPEED(platform::Processor& cpu, int clocks);

// The rounding of the time-stamp method: rawMhz truncated, normalizedMhz from the tenths
// and hundredths. Zero reading when no time elapsed.
SpeedReading TimeStampReading(uint32_t totalCycles, uint32_t totalMicroseconds);

// The histogram of 100 readings around `base`: counts of -2, -1, 0, +1, +2.
int AdjustByHistogram(int base, const int counts[5]);
// Snaps to the standard speed table; `normalized` tells whether a table window matched.
int SnapSpeed(int base, bool& normalized);

// A first reading and `readings` more, histogram, snap, with the summary log line; the
// adjusted speed in MHz. The delay per reading is measured with the performance counter,
// or with `milliseconds` (a millisecond clock) when one is given.
uint16_t MeasureAccurateSpeed(platform::Processor& cpu, int readings = 100,
                              const std::function<uint32_t()>& milliseconds = {});

}  // namespace kvx
