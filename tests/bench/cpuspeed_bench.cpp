// GetAccurateSpeed on the host's own processor: the wall time of each of a few runs and the
// speed it found, then the same on a modelled 199.56 MHz Pentium MMX (whose answer never
// changes). Also the number of rounds one time-stamp measurement took on the host.
//
//   cpuspeed_bench [--runs N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "detect/cpu_routines.h"
#include "platform/processor.h"

namespace {

// The modelled processor without a station: a fixed clock against a virtual counter.
class ModelPentium : public platform::Processor {
 public:
  bool HasCpuid() override { return true; }
  // Leaf 0 gives 1 as the highest leaf and the vendor text "GenuineIntel", which CPUID spreads
  // over EBX, EDX and ECX in that order. Leaves above 1 get a default result.
  platform::CpuidResult Cpuid(uint32_t leaf) override {
    platform::CpuidResult r;
    if (leaf == 0) {
      r.eax = 1;
      std::memcpy(&r.ebx, "Genu", 4);
      std::memcpy(&r.edx, "ineI", 4);
      std::memcpy(&r.ecx, "ntel", 4);
    } else if (leaf == 1) {
      // The signature reads as family 5, model 4, stepping 3. In the feature word, bit 4 announces
      // the time-stamp counter and bit 23 MMX.
      r.eax = 0x0543;
      r.edx = 0x008001BF;
    }
    return r;
  }
  uint16_t LoadFlags(uint16_t v) override { return v; }
  bool CanToggleAlignmentCheck() override { return true; }
  bool DivisionKeepsZeroFlag() override { return false; }
  uint8_t CyrixDivisionFlags() override { return 0x12; }
  // Host division is exact up to rounding, so the remainder comes out as zero or nearly so.
  double FdivRemainder(double x, double y) override { return x - (x / y) * y; }
  void RunBsfLoop(uint16_t) override {}
  // Derived from the tick count alone, so reading it doesn't move time. 100 ticks give 100 *
  // 199.56e6 / 1193182, cut to 16725 cycles.
  uint64_t ReadTimeStampCounter() override {
    return static_cast<uint64_t>(static_cast<double>(ticks_) * 199.56e6 / 1193182.0);
  }
  // Time passes only here, one tick a query. A loop that waits for a span of ticks therefore ends
  // after the same number of queries however fast the host is.
  std::optional<int64_t> QueryPerformanceCounter() override { return ++ticks_; }
  std::optional<int64_t> QueryPerformanceFrequency() override { return 1193182; }
  int GetThreadPriority() override { return 0; }
  bool SetThreadPriority(int) override { return true; }

 private:
  int64_t ticks_ = 0;
};

// Counts rounds: each raises the priority once.
class CountingProcessor : public platform::Processor {
 public:
  // Keeps a reference only, so the inner processor must outlive this object.
  explicit CountingProcessor(platform::Processor& inner) : inner_(inner) {}
  int rounds = 0;
  bool HasCpuid() override { return inner_.HasCpuid(); }
  platform::CpuidResult Cpuid(uint32_t leaf) override { return inner_.Cpuid(leaf); }
  uint16_t LoadFlags(uint16_t v) override { return inner_.LoadFlags(v); }
  bool CanToggleAlignmentCheck() override { return inner_.CanToggleAlignmentCheck(); }
  bool DivisionKeepsZeroFlag() override { return inner_.DivisionKeepsZeroFlag(); }
  uint8_t CyrixDivisionFlags() override { return inner_.CyrixDivisionFlags(); }
  double FdivRemainder(double x, double y) override { return inner_.FdivRemainder(x, y); }
  void RunBsfLoop(uint16_t n) override { inner_.RunBsfLoop(n); }
  uint64_t ReadTimeStampCounter() override { return inner_.ReadTimeStampCounter(); }
  std::optional<int64_t> QueryPerformanceCounter() override {
    return inner_.QueryPerformanceCounter();
  }
  std::optional<int64_t> QueryPerformanceFrequency() override {
    return inner_.QueryPerformanceFrequency();
  }
  int GetThreadPriority() override { return inner_.GetThreadPriority(); }
  // Counts the request before passing it on, so a refused one counts too. Setting any other
  // priority, such as putting the old one back, adds nothing.
  bool SetThreadPriority(int p) override {
    if (p == platform::THREAD_PRIORITY_TIME_CRITICAL) ++rounds;
    return inner_.SetThreadPriority(p);
  }

 private:
  platform::Processor& inner_;
};

// Prints each run as it ends and then the slowest. The printing falls outside the timed span.
void Time(const char* label, platform::Processor& cpu, int runs) {
  double worst = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    uint16_t mhz = kvx::MeasureAccurateSpeed(cpu);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > worst) worst = ms;
    std::printf("%-8s run %d: %8.1f ms, %u MHz\n", label, i + 1, ms, mhz);
  }
  std::printf("%-8s worst: %8.1f ms\n", label, worst);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    // A --runs without a number after it is ignored. Text that isn't a number becomes 0, which the
    // check below raises to 1.
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
  }
  if (runs < 1) runs = 1;

  if (std::unique_ptr<platform::Processor> native = platform::MakeNativeProcessor()) {
    // Only this single measurement goes through the counter. The timed runs below use the native
    // processor directly, so they don't pay for the forwarding.
    CountingProcessor counting(*native);
    kvx::SpeedReading r = kvx::CPUSPEED(counting, 0);
    std::printf(
        "native: one measurement took %d rounds and read %u MHz (the standard speeds"
        " end at 300)\n",
        counting.rounds, r.normalizedMhz);
    Time("native", *native, runs);
  } else {
    std::printf("native: this host has no x86-64 processor; the model only\n");
  }
  // One model serves all the runs, so its tick count carries on from run to run; the speed comes
  // from differences and doesn't depend on where the count starts.
  ModelPentium model;
  Time("model", model, runs);
  return 0;
}
