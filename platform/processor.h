// The processor: CPUID, the flag-register tests of processors without it, the time-stamp and
// performance counters, thread priority and the x87 division tests. A modelled processor is
// driven by the station; on an x86-64 host the native one runs the real instructions.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

struct CpuidResult {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Thread priorities as GetThreadPriority gives them.
enum : int {
  THREAD_PRIORITY_NORMAL = 0,
  THREAD_PRIORITY_TIME_CRITICAL = 15,
  THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF,
};

class Processor {
 public:
  virtual ~Processor() = default;
  // The EFLAGS ID bit (0x200000) can be toggled.
  virtual bool HasCpuid() = 0;
  virtual CpuidResult Cpuid(uint32_t leaf) = 0;

  // Flag-register tests of processors without CPUID.
  // Loads `value` into the 16-bit FLAGS register and reads it back (an 8086 keeps bits 12
  // to 15 set, an 80286 in real mode keeps them clear); FLAGS are restored afterwards.
  virtual uint16_t LoadFlags(uint16_t value) = 0;
  // The alignment-check bit of EFLAGS (0x40000) can be toggled (not on an 80386).
  virtual bool CanToggleAlignmentCheck() = 0;
  // XOR DX,DX (zero flag set), AX = 0x5555, DIV CX with CX = 2: true when the zero flag is
  // still set after the division.
  virtual bool DivisionKeepsZeroFlag() = 0;
  // SAHF with AH = 0, AX = 5 DIV BL with BL = 2, LAHF: the AH it gives (2 when the division
  // left the flags alone, as on a Cyrix).
  virtual uint8_t CyrixDivisionFlags() = 0;
  // x - (x / y) * y in double precision on the x87 unit.
  virtual double FdivRemainder(double x, double y) = 0;
  // Runs the timing loop: `iterations` rounds of BSF on 0x80000000, a 16-bit decrement and
  // a conditional jump.
  virtual void RunBsfLoop(uint16_t iterations) = 0;

  virtual uint64_t ReadTimeStampCounter() = 0;
  // QueryPerformanceCounter / QueryPerformanceFrequency; empty when there is no counter.
  virtual std::optional<int64_t> QueryPerformanceCounter() = 0;
  virtual std::optional<int64_t> QueryPerformanceFrequency() = 0;
  // The current thread's priority, or THREAD_PRIORITY_ERROR_RETURN.
  virtual int GetThreadPriority() = 0;
  virtual bool SetThreadPriority(int priority) = 0;
};

// The host's own processor: real instructions on x86-64, null on other hosts.
std::unique_ptr<Processor> MakeNativeProcessor();

}  // namespace platform
