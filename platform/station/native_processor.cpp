// The host's own processor on x86-64: real CPUID, flag-register tests, divisions, RDTSC and
// the x87 unit; the performance counter is the monotonic clock in 100-nanosecond ticks, and
// time-critical priority is the highest scheduling priority the host allows this thread.
#include "platform/processor.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cerrno>
#endif

namespace platform {

#if defined(__x86_64__)
namespace {

constexpr int64_t kTicksPerSecond = 10000000;

// Reads the flags, flips the `mask` bits, loads the result, reads it back and restores the old
// flags. For a one-bit mask the result is `mask` when the bit could be flipped and 0 when the
// processor kept it. The stack pointer first moves down 128 bytes because the System V ABI lets
// the compiler keep locals below it, which the pushes would overwrite.
uint64_t ToggleFlagsBit(uint64_t mask) {
  uint64_t before, after;
  asm volatile(
      "subq $128, %%rsp\n\t"
      "pushfq\n\t"
      "popq %0\n\t"
      "movq %0, %1\n\t"
      "xorq %2, %1\n\t"
      "pushq %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %1\n\t"
      "pushq %0\n\t"
      "popfq\n\t"
      "addq $128, %%rsp\n\t"
      : "=&r"(before), "=&r"(after)
      : "r"(mask)
      : "cc", "memory");
  return (before ^ after) & mask;
}

class NativeProcessor : public Processor {
 public:
  bool HasCpuid() override { return ToggleFlagsBit(0x200000) != 0; }

  CpuidResult Cpuid(uint32_t leaf) override {
    CpuidResult r;
    // Passing subleaf 0 keeps leaves that read ECX from depending on what the register happened to
    // hold.
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
  }

  // The first push keeps the current flags for the last pop. The low 12 bits of `value` are not
  // loaded, since bit 8 would start single-step traps; they are copied into the answer, so 0xF123
  // returns 0x123 below what the processor kept of the top four bits.
  uint16_t LoadFlags(uint16_t value) override {
    uint64_t result;
    uint64_t v = value;
    asm volatile(
        "subq $128, %%rsp\n\t"
        "pushfq\n\t"
        "pushq %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "popq %0\n\t"
        "popfq\n\t"
        "addq $128, %%rsp\n\t"
        : "=&r"(result)
        : "r"(v & 0xF000ull)  // only the bits the test looks at; the rest stay clear
        : "cc", "memory");
    return static_cast<uint16_t>((result & 0xF000) | (value & 0x0FFF));
  }

  bool CanToggleAlignmentCheck() override { return ToggleFlagsBit(0x40000) != 0; }

  // XORW sets the zero flag and MOVW leaves it alone, so SETZ sees what DIVW did to it. 0x5555 / 2
  // has quotient 0x2AAA and remainder 1, neither of them zero.
  bool DivisionKeepsZeroFlag() override {
    uint8_t zero;
    asm volatile(
        "movw $0x5555, %%ax\n\t"
        "xorw %%dx, %%dx\n\t"
        "movw $2, %%cx\n\t"
        "divw %%cx\n\t"
        "setz %0\n\t"
        : "=r"(zero)
        :
        : "ax", "cx", "dx", "cc");
    return zero != 0;
  }

  // Clears carry, parity, auxiliary, zero and sign (0xD5), then divides 5 by 2. Bit 1 of the flags
  // reads as one, so a division that touches none of them returns 0x02.
  uint8_t CyrixDivisionFlags() override {
    uint64_t flags;
    asm volatile(
        "subq $128, %%rsp\n\t"
        "pushfq\n\t"
        "andq $~0xD5, (%%rsp)\n\t"
        "popfq\n\t"
        "movw $5, %%ax\n\t"
        "movb $2, %%bl\n\t"
        "divb %%bl\n\t"
        "pushfq\n\t"
        "popq %0\n\t"
        "addq $128, %%rsp\n\t"
        : "=r"(flags)
        :
        : "ax", "bx", "cc", "memory");
    return static_cast<uint8_t>(flags & 0xFF);
  }

  double FdivRemainder(double x, double y) override {
    double product;
    asm volatile(
        "fldl %1\n\t"
        "fdivl %2\n\t"
        "fmull %2\n\t"
        "fstpl %0\n\t"
        : "=m"(product)
        : "m"(x), "m"(y)
        : "st");
    return x - product;
  }

  void RunBsfLoop(uint16_t iterations) override {
    // DECW would wrap a zero count to 0xFFFF, and the loop would run 65536 times.
    if (iterations == 0) return;
    asm volatile(
        "movl $0x80000000, %%edx\n\t"
        "1:\n\t"
        "bsfl %%edx, %%eax\n\t"
        "decw %%cx\n\t"
        "jnz 1b\n\t"
        : "+c"(iterations)
        :
        : "eax", "edx", "cc");
  }

  uint64_t ReadTimeStampCounter() override { return __rdtsc(); }

  std::optional<int64_t> QueryPerformanceCounter() override {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return std::nullopt;
    return static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
  }
  std::optional<int64_t> QueryPerformanceFrequency() override { return kTicksPerSecond; }

  int GetThreadPriority() override { return priority_; }

  bool SetThreadPriority(int priority) override {
    // Linux keeps a nice value for each thread, so the thread's own id confines the change to it.
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL) {
      // -1 is a valid nice value, so only errno, cleared beforehand, tells a failure apart.
      errno = 0;
      int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
      if (errno != 0) return false;
      if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -20) != 0) return false;
      savedNice_ = nice;
      raised_ = true;
    } else if (raised_) {
      setpriority(PRIO_PROCESS, static_cast<id_t>(tid), savedNice_);
      raised_ = false;
    }
    priority_ = priority;
    return true;
  }

 private:
  int priority_ = THREAD_PRIORITY_NORMAL;
  int savedNice_ = 0;
  bool raised_ = false;
};

}  // namespace

std::unique_ptr<Processor> MakeNativeProcessor() { return std::make_unique<NativeProcessor>(); }

#else

std::unique_ptr<Processor> MakeNativeProcessor() { return nullptr; }

#endif

}  // namespace platform
