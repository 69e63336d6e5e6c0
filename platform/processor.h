// The processor: CPUID, the flag-register tests of processors without it, the time-stamp and
// performance counters, thread priority and the x87 division tests. A modelled processor is
// driven by the station; on an x86-64 host the native one runs the real instructions.
#pragma once
#include <cstdint>
#include <optional>

namespace platform {

struct CpuidResult {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

enum class ThreadPriority { Normal, TimeCritical };

class Processor {
 public:
  virtual ~Processor() = default;
  // The EFLAGS ID bit can be toggled.
  virtual bool HasCpuid() = 0;
  virtual CpuidResult Cpuid(uint32_t leaf) = 0;
  virtual uint64_t ReadTimeStampCounter() = 0;
  // QueryPerformanceCounter / QueryPerformanceFrequency; empty when there is no counter.
  virtual std::optional<int64_t> QueryPerformanceCounter() = 0;
  virtual std::optional<int64_t> QueryPerformanceFrequency() = 0;
  virtual void SetThreadPriority(ThreadPriority priority) = 0;
};

}  // namespace platform
