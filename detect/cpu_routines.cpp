/*
 * Identifies the processor and measures its clock through platform::Processor. The WINCPU
 * functions read CPUID, or probe the flags register where it is absent. CPUSPEED uses their family
 * and features to choose between the time stamp counter, a timed loop and an empty reading.
 * MeasureAccurateSpeed repeats CPUSPEED, shifts the first result towards the commonest nearby one
 * and snaps it to a standard speed. The clone flag is one static shared by all callers: with CPUID
 * it is only ever set, so it lasts until ResetCpuCloneFlag clears it.
 */
#include "detect/cpu_routines.h"

#include <cstring>

#include "framework/debug_log.h"
#include "platform/processor.h"

namespace kvx {

namespace {

constexpr uint32_t kLoopIterations = 4000;
// Cycles per loop iteration, indexed by family. Family 5 gives 43 * 4000 = 172000 cycles for a
// run.
constexpr uint32_t kLoopCycles[12] = {0, 0, 0, 115, 47, 43, 38, 38, 38, 38, 38, 38};
// Must stay in descending order, because SnapSpeed takes the first entry that fits.
constexpr int kStandardSpeeds[] = {300, 266, 233, 200, 175, 166, 150, 133, 120, 100,
                                   90,  80,  75,  66,  60,  50,  40,  33,  25};

// The 12 vendor characters of leaf 0: EBX, then EDX, then ECX.
void VendorOf(const platform::CpuidResult& r, char* out) {
  const uint32_t regs[3] = {r.ebx, r.edx, r.ecx};
  for (int i = 0; i < 12; ++i) out[i] = static_cast<char>(regs[i / 4] >> (8 * (i % 4)));
}

// Runs leaf 0 and sets the clone flag unless the vendor is GenuineIntel.
void CheckVendor(platform::Processor& cpu) {
  char vendor[12];
  VendorOf(cpu.Cpuid(0), vendor);
  if (std::memcmp(vendor, "GenuineIntel", 12) != 0) CpuCloneFlag() = 1;
}

// Only the low half is kept. Unsigned subtraction of two readings stays right across one wrap,
// provided the interval is shorter than 2^32 ticks.
uint32_t Low32(std::optional<int64_t> v) { return v ? static_cast<uint32_t>(*v) : 0; }

// Ticks to microseconds against F / 10, in 64 bits so a long stall cannot wrap.
uint32_t Microseconds(uint32_t ticks, uint32_t tenthFrequency, bool roundToNearest) {
  // ticks * 100000 / (F / 10) equals ticks * 1000000 / F. With F = 1193182, 1000 ticks give
  // 100000000 / 119318 = 838 microseconds. The divisor must not be 0, which is why callers reject
  // frequencies below 10.
  uint64_t scaled = static_cast<uint64_t>(ticks) * 100000u;
  uint64_t us = scaled / tenthFrequency;
  if (roundToNearest && (scaled % tenthFrequency) * 2 >= tenthFrequency) ++us;
  return static_cast<uint32_t>(us);
}

SpeedReading LoopMethod(platform::Processor& cpu, uint32_t cycles) {
  SpeedReading zero;
  auto frequency = cpu.QueryPerformanceFrequency();
  if (!frequency) return zero;
  uint32_t f = static_cast<uint32_t>(*frequency);
  if (f < 10) return zero;
  uint32_t best = 0xFFFFFFFF;
  for (int i = 0; i < 10; ++i) {
    uint32_t start = Low32(cpu.QueryPerformanceCounter());
    cpu.RunBsfLoop(static_cast<uint16_t>(kLoopIterations));
    uint32_t end = Low32(cpu.QueryPerformanceCounter());
    // Interruptions can only lengthen a run, so the shortest of the ten is the nearest to the true
    // time.
    if (end - start < best) best = end - start;
  }
  uint32_t us = Microseconds(best, f / 10, true);
  if (us == 0) return zero;
  SpeedReading r;
  r.cycles = cycles;
  r.elapsedMicroseconds = us;
  r.rawMhz = cycles / us;
  // Rounds to the nearest MHz by the remainder: 172000 cycles in 870 microseconds give 197 with
  // 610 left over, more than 435, so 198.
  r.normalizedMhz = (cycles % us > us / 2) ? r.rawMhz + 1 : r.rawMhz;
  return r;
}

// Counts time stamp cycles over short timed rounds until three successive rounds agree, or for 20
// rounds at most. The result comes from the totals of all rounds, not from the last three.
SpeedReading TimeStampMethod(platform::Processor& cpu) {
  SpeedReading zero;
  auto frequency = cpu.QueryPerformanceFrequency();
  if (!frequency) return zero;
  uint32_t f = static_cast<uint32_t>(*frequency);
  if (f < 10) return zero;
  const uint32_t tenth = f / 10;

  uint32_t totalCycles = 0, totalMicroseconds = 0;
  uint32_t last[3] = {0, 0, 0};
  for (int round = 1;; ++round) {
    uint32_t t0 = Low32(cpu.QueryPerformanceCounter());
    int priority = cpu.GetThreadPriority();
    // The priority is changed only if the old one could be read, since otherwise there would be
    // nothing to restore.
    bool raised = priority != platform::THREAD_PRIORITY_ERROR_RETURN;
    if (raised) cpu.SetThreadPriority(platform::THREAD_PRIORITY_TIME_CRITICAL);
    uint32_t c = 0, s0 = 0, s1 = 0;
    // Waits for 50 ticks so that the round starts from a counter and a time stamp read one right
    // after the other. The second loop ends on such a pair too, after at least 1000 ticks.
    do {
      c = Low32(cpu.QueryPerformanceCounter());
      s0 = static_cast<uint32_t>(cpu.ReadTimeStampCounter());
    } while (c - t0 < 50);
    t0 = c;
    do {
      c = Low32(cpu.QueryPerformanceCounter());
      s1 = static_cast<uint32_t>(cpu.ReadTimeStampCounter());
    } while (c - t0 < 1000);
    if (raised) cpu.SetThreadPriority(priority);

    uint32_t roundCycles = s1 - s0;
    uint32_t roundTicks = c - t0;
    totalCycles += roundCycles;
    totalMicroseconds += Microseconds(roundTicks, tenth, false);
    // The total adds up truncated times, while the speed of this single round uses the rounded
    // one.
    uint32_t us = Microseconds(roundTicks, tenth, true);
    if (us == 0) return zero;
    uint32_t roundMhz = roundCycles / us + ((roundCycles % us > us / 2) ? 1 : 0);

    last[0] = last[1];
    last[1] = last[2];
    last[2] = roundMhz;
    int64_t sum = int64_t{last[0]} + last[1] + last[2];
    if (round >= 20) break;
    if (round >= 3) {
      bool agree = true;
      for (uint32_t v : last) {
        // Three times a value minus the sum is three times its distance from the mean, so the
        // limit of 3 means 1 MHz without fractions. 199, 200, 201 agree; 199, 200, 202 do not, as
        // 606 - 601 = 5. Before round 3 the array still holds zeros.
        int64_t d = 3 * int64_t{v} - sum;
        if (d > 3 || d < -3) agree = false;
      }
      if (agree) break;
    }
  }
  return TimeStampReading(totalCycles, totalMicroseconds);
}

}  // namespace

int& CpuCloneFlag() {
  static int flag = 0;
  return flag;
}
void ResetCpuCloneFlag() { CpuCloneFlag() = 0; }

uint16_t WINCPUIDSUPPORT(platform::Processor& cpu) { return cpu.HasCpuid() ? 1 : 0; }

uint16_t WINCPUID(platform::Processor& cpu) {
  uint16_t family;
  if (cpu.HasCpuid()) {
    CheckVendor(cpu);
    family = static_cast<uint16_t>((cpu.Cpuid(1).eax >> 8) & 0xF);
  } else {
    // Without CPUID there is no vendor text, so the divide probe decides, and here the flag is
    // overwritten either way.
    CpuCloneFlag() = cpu.DivisionKeepsZeroFlag() ? 1 : 0;
    const uint16_t flags = 0x0002;  // bit 1 always reads as one
    // The order of the probes matters. Bits 12 to 15 stay set on an 8086 and stay clear on a 286
    // in real mode; a 386 can change them but not the alignment check bit, which a 486 can toggle.
    if ((cpu.LoadFlags(flags & 0x0FFF) & 0xF000) == 0xF000)
      family = 0;
    else if ((cpu.LoadFlags(flags | 0xF000) & 0xF000) == 0)
      family = 2;
    else if (!cpu.CanToggleAlignmentCheck())
      family = 3;
    else
      family = 4;
  }
  if (CpuCloneFlag()) family |= kCloneFlag;
  return family;
}

uint16_t WINCPUIDEXT(platform::Processor& cpu) {
  // Puts the family where a CPUID signature has it, from bit 8 up, with model and stepping zero.
  if (!cpu.HasCpuid()) return static_cast<uint16_t>(WINCPUID(cpu) << 8);
  CheckVendor(cpu);
  return static_cast<uint16_t>(cpu.Cpuid(1).eax & 0xFFFF);
}

uint32_t WINCPUFEATURES(platform::Processor& cpu) {
  if (!cpu.HasCpuid()) return 0;
  CheckVendor(cpu);
  return cpu.Cpuid(1).edx;
}

// The buffer needs room for 12 characters, and no terminator is added. Without CPUID only the
// first byte is written.
int WINCPUVENDOR(platform::Processor& cpu, char* buffer) {
  if (!cpu.HasCpuid()) {
    buffer[0] = '\0';
    return 0;
  }
  VendorOf(cpu.Cpuid(0), buffer);
  return 1;
}

void WIN_GET_CPUID_INFO(platform::Processor& cpu, uint32_t leaf, uint32_t* eax, uint32_t* ebx,
                        uint32_t* ecx, uint32_t* edx) {
  platform::CpuidResult r = cpu.Cpuid(leaf);
  *eax = r.eax;
  *ebx = r.ebx;
  *ecx = r.ecx;
  *edx = r.edx;
}

SpeedReading TimeStampReading(uint32_t totalCycles, uint32_t totalMicroseconds) {
  SpeedReading r;
  if (totalMicroseconds == 0) return r;
  const uint64_t cycles = totalCycles;
  r.cycles = totalCycles;
  r.elapsedMicroseconds = totalMicroseconds;
  r.rawMhz = static_cast<uint32_t>(cycles / totalMicroseconds);
  // Rounds in two steps, each going up from 6. 199560 cycles in 1000 microseconds give 1995 tenths
  // and 6 hundredths, so 1996 tenths and 200 MHz; 199550 cycles stay at 199.
  uint64_t tenths = cycles * 10 / totalMicroseconds;
  uint64_t hundredths = cycles * 100 / totalMicroseconds - tenths * 10;
  if (hundredths >= 6) ++tenths;
  r.normalizedMhz = (tenths - uint64_t{r.rawMhz} * 10 >= 6) ? r.rawMhz + 1 : r.rawMhz;
  return r;
}

SpeedReading CPUSPEED(platform::Processor& cpu, int clocks) {
  (void)clocks;  // the agent always asks for the automatic method
  uint16_t family = static_cast<uint16_t>(WINCPUID(cpu) & ~kCloneFlag);
  uint32_t features = WINCPUFEATURES(cpu);
  // Feature bit 4 reports the time stamp counter, which is preferred to the loop. Families below 3
  // without it get an empty reading.
  if (features & 0x10) return TimeStampMethod(cpu);
  uint32_t number = family & 0xFF;
  if (number >= 3) {
    // Families past the table have no loop timing: the speed stays unknown.
    if (number >= 12) return SpeedReading{};
    return LoopMethod(cpu, kLoopCycles[number] * kLoopIterations);
  }
  return SpeedReading{};
}

// counts holds the readings at base - 2 to base + 2. The base moves towards a neighbour only if
// that one has strictly more, and a second step needs a further rise: {0, 1, 3, 6, 0} gives base +
// 1, {0, 0, 2, 3, 5} gives base + 2.
int AdjustByHistogram(int base, const int counts[5]) {
  const int m2 = counts[0], m1 = counts[1], z = counts[2], p1 = counts[3], p2 = counts[4];
  if (z < p1) {
    ++base;
    if (p2 > p1) ++base;
  } else if (m1 > z) {
    --base;
    if (m2 > m1) --base;
  }
  return base;
}

// Accepts a standard speed within 3 MHz, the higher one where two ranges overlap: 78 becomes 80,
// not 75. Otherwise it takes the next lower standard, so 170 becomes 166. A value below the whole
// table is returned as it is, which keeps an unknown speed at 0.
int SnapSpeed(int base, bool& normalized) {
  for (int s : kStandardSpeeds) {
    if (s - 3 <= base && base <= s + 3) {
      normalized = true;
      return s;
    }
  }
  normalized = false;
  for (int s : kStandardSpeeds)
    if (s < base) return s;
  return base;
}

uint16_t MeasureAccurateSpeed(platform::Processor& cpu, int readings,
                              const std::function<uint32_t()>& milliseconds) {
  SpeedReading first = CPUSPEED(cpu, 0);
  // The first reading is the centre of the histogram and is not counted in it.
  int base = static_cast<int>(first.normalizedMhz);
  uint32_t raw = first.rawMhz;
  const uint32_t start = milliseconds ? milliseconds() : Low32(cpu.QueryPerformanceCounter());

  int counts[5] = {0, 0, 0, 0, 0};
  int missed = 0;
  for (int i = 0; i < readings; ++i) {
    SpeedReading r = CPUSPEED(cpu, 0);
    int64_t d = int64_t{r.normalizedMhz} - base;
    // Readings more than 2 MHz from the base are counted as missed and have no part in the
    // correction.
    if (d >= -2 && d <= 2) {
      ++counts[d + 2];
    } else {
      LogMessage("missed: %d", r.normalizedMhz);
      ++missed;
    }
  }
  // Keeps the average below from dividing by zero when no readings are asked for.
  const uint32_t n = readings > 0 ? static_cast<uint32_t>(readings) : 1;
  int32_t delay = 0;
  if (milliseconds) {
    delay = static_cast<int32_t>((milliseconds() - start) / n);
  } else {
    const uint32_t end = Low32(cpu.QueryPerformanceCounter());
    const uint32_t f = Low32(cpu.QueryPerformanceFrequency());
    if (f) delay = static_cast<int32_t>(uint64_t{end - start} * 1000 / f / n);
  }

  auto u = [](int v) { return static_cast<uint32_t>(v); };
  LogMessage(
      " %3luMHz  %3luMHz   %3luMHz   %3luMHz   %3luMHz\n  %03d     %03d     %03d       %03d      "
      "%03d\n\nExact value   : %.2f\nWithin 1 MHz  : %.2f\nWithin 2 MHz  : %.2f\nNumber missed "
      ": %d\n\n----->  Normalized Speed  =  %lu\n----->    Raw Speed       =  %lu\n\n   Delay "
      "per test = %ldms",
      u(base - 2), u(base - 1), u(base), u(base + 1), u(base + 2), counts[0], counts[1], counts[2],
      counts[3], counts[4], counts[2] / 10.0, (counts[1] + counts[3]) / 10.0,
      (counts[0] + counts[4]) / 10.0, missed, u(base), raw, delay);

  // The shift has to come before the snap, which would otherwise hide it. A base of 198 with most
  // readings at 199 moves to 199 and then snaps to 200.
  base = AdjustByHistogram(base, counts);
  bool normalized = false;
  base = SnapSpeed(base, normalized);
  if (!normalized) {
    LogMessage("speed not normalized, rounding down");
  }
  LogMessage("GetAccurateSpeed: returning adjusted CPU speed %d", base);
  return static_cast<uint16_t>(base);
}

}  // namespace kvx
