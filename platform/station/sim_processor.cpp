// The modelled processor of [cpu] and the CMOS of [cmos].
//
// The model keeps a virtual clock counted in performance-counter ticks: every counter read
// advances it by one tick and the timing loop by the time its cycles take at clock_mhz. The
// time-stamp counter is derived from the same clock, so speed measurements end and give the
// same answer on every run.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/station/sim_services.h"

namespace platform {
namespace {

constexpr uint32_t kDefaultPerfFrequency = 1193182;

// Reads typed values from [cpu] and keeps the first failure in the caller's error string. A bad
// value yields the fallback, so a caller can read all its keys and test Failed once at the end.
// The string must be empty at the start, or Failed is true from the outset.
class CpuKeys {
 public:
  CpuKeys(const IniFile& ini, std::string& error)
      : ini_(ini), section_(ini.Section("cpu")), error_(error) {}

  bool Failed() const { return !error_.empty(); }

  std::optional<std::string> Text(const char* key) const {
    if (!section_) return std::nullopt;
    return section_->Get(key);
  }

  // An empty value counts as an absent key. The accepted words are compared exactly, so "YES" is
  // an error.
  bool Flag(const char* key, bool fallback) {
    auto v = Text(key);
    if (!v || v->empty()) return fallback;
    if (*v == "yes" || *v == "1" || *v == "true") return true;
    if (*v == "no" || *v == "0" || *v == "false") return false;
    Fail(key, "expects yes or no");
    return fallback;
  }

  uint64_t Number(const char* key, uint64_t fallback, uint64_t max) {
    auto v = Text(key);
    if (!v || v->empty()) return fallback;
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts "0x543" as hex and reads a leading zero as octal, so "010" is 8. A leading
    // minus is refused below because strtoull would wrap it to a large positive number.
    unsigned long long n = std::strtoull(v->c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || (*v)[0] == '-' || n > max) {
      Fail(key, "expects a number");
      return fallback;
    }
    return n;
  }

  // "199.56", or rates with repeat counts: "62.1*41,63.1*45".
  std::vector<double> Rates(const char* key) {
    std::vector<double> rates;
    auto v = Text(key);
    if (!v || v->empty()) return rates;
    const char* p = v->c_str();
    // Each round reads one rate with an optional repeat count: "62.1*41,63.1*45" gives 41 entries
    // of 62.1 followed by 45 of 63.1, 86 in all. A trailing comma fails, because the next round
    // finds no number.
    for (;;) {
      errno = 0;
      char* end = nullptr;
      double d = std::strtod(p, &end);
      unsigned long repeat = 1;
      if (end != p && *end == '*') {
        char* end2 = nullptr;
        repeat = std::strtoul(end + 1, &end2, 10);
        // "62.1*" with no count after the star becomes a repeat of 0, which the check below
        // refuses.
        if (end2 == end + 1) repeat = 0;
        end = end2;
      }
      // The limits on one repeat and on the total keep a short line from growing into a huge list.
      // A rate of 0 passes, and the clock then gains no cycles.
      if (end == p || errno != 0 || !std::isfinite(d) || d < 0 || d > 100000 || repeat == 0 ||
          repeat > 10000 || rates.size() + repeat > 100000 || (*end != ',' && *end != '\0')) {
        Fail(key, "expects clock rates in MHz");
        return {};
      }
      rates.insert(rates.end(), repeat, d);
      if (*end == '\0') break;
      p = end + 1;
    }
    return rates;
  }

  void Fail(const char* key, const char* what) {
    if (Failed()) return;
    error_ = ini_.Where("cpu", key) + ": [cpu] " + key + " " + what;
  }

 private:
  const IniFile& ini_;
  const IniSection* section_;
  std::string& error_;
};

// Cycles of one timing-loop iteration by family.
uint32_t DefaultLoopCycles(uint32_t family) {
  // Families 0 to 2 have no cycle count here, so unless loop_cycles is set the timing loop takes
  // no time on them.
  static const uint32_t table[] = {0, 0, 0, 115, 47, 43, 38, 38, 38, 38, 38, 38};
  return family < 12 ? table[family] : 38;
}

// Packs four characters with the first in the lowest byte, as CPUID returns text: "Genu" becomes
// 0x756E6547. Positions past the end of the text give zero bytes.
uint32_t Chars(const std::string& text, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    if (at + i < text.size())
      v |= static_cast<uint32_t>(static_cast<uint8_t>(text[at + i])) << (8 * i);
  return v;
}

// MakeSimProcessor fills the public fields before handing the object out. The private tick count,
// cycle count and rate index form the virtual clock; Advance moves ticks and cycles together so
// that the two counters agree.
class ModelProcessor : public Processor {
 public:
  bool cpuid = true;
  uint32_t family = 4;  // without CPUID: what the flag-register tests find
  bool cyrix = false;
  bool cloneDivision = false;
  std::string vendor = "GenuineIntel";
  uint32_t maxLeaf = 1;
  uint32_t signature = 0x0543;
  uint32_t features = 0;
  uint32_t maxExtended = 0x80000000;
  std::string brand;
  bool fdivFlaw = false;
  std::vector<double> clockMhz;  // one rate, or rates that successive measurements take
  int64_t perfFrequency = kDefaultPerfFrequency;
  uint32_t loopCycles = 0;

  bool HasCpuid() override { return cpuid; }

  // Leaves that are not modelled, or lie above the configured maximum, return zeros in all four
  // registers.
  CpuidResult Cpuid(uint32_t leaf) override {
    CpuidResult r;
    if (!cpuid) return r;
    if (leaf == 0) {
      r.eax = maxLeaf;
      // The vendor text runs through EBX, EDX and ECX in that order, unlike the brand text below.
      r.ebx = Chars(vendor, 0);
      r.edx = Chars(vendor, 4);
      r.ecx = Chars(vendor, 8);
    } else if (leaf == 1 && maxLeaf >= 1) {
      r.eax = signature;
      r.edx = features;
    } else if (leaf == 0x80000000) {
      r.eax = maxExtended;
    } else if (leaf >= 0x80000002 && leaf <= 0x80000004 && leaf <= maxExtended) {
      // Each of the three brand leaves carries 16 characters, so leaf 0x80000003 starts at
      // character 16. The whole brand shows only when max_extended is at least 0x80000004.
      size_t at = (leaf - 0x80000002) * 16;
      r.eax = Chars(brand, at);
      r.ebx = Chars(brand, at + 4);
      r.ecx = Chars(brand, at + 8);
      r.edx = Chars(brand, at + 12);
    }
    return r;
  }

  // With CPUID the family comes from bits 8 to 11 of the signature, so 0x0543 gives 5, and the
  // `family` field is ignored.
  uint32_t Family() const { return cpuid ? (signature >> 8) & 0xF : family; }

  // Models how the top four flag bits behave when software tries to set them, which is how
  // programs tell old processors apart. Loading 0x7000 reads back as 0xF000 for families 0 and 1,
  // 0 for family 2, and 0x7000 for later ones.
  uint16_t LoadFlags(uint16_t value) override {
    uint32_t f = Family();
    if (f == 0 || f == 1) return static_cast<uint16_t>(value | 0xF000);
    if (f == 2) return static_cast<uint16_t>(value & 0x0FFF);
    return static_cast<uint16_t>(value & 0x7FFF);
  }
  bool CanToggleAlignmentCheck() override { return Family() >= 4; }
  bool DivisionKeepsZeroFlag() override { return cloneDivision; }
  uint8_t CyrixDivisionFlags() override { return cyrix ? 0x02 : 0x12; }

  double FdivRemainder(double x, double y) override {
    if (fdivFlaw && x == 4195835.0 && y == 3145727.0) {
      // The quotient the flawed divider gives for these operands.
      return x - 1.3337390689020 * y;
    }
    // The volatile forces the quotient through a stored double, so the remainder reflects that
    // rounded value.
    volatile double q = x / y;
    return x - q * y;
  }

  void RunBsfLoop(uint16_t iterations) override {
    double mhz = Clock();
    if (mhz <= 0 || perfFrequency <= 0) return;
    // 10000 iterations of 43 cycles at 100 MHz take 0.0043 seconds, which is 5131 ticks at the
    // default frequency. Rounding to whole ticks makes the time-stamp counter gain about 430027
    // cycles instead of 430000.
    double seconds = static_cast<double>(iterations) * loopCycles / (mhz * 1e6);
    Advance(std::llround(seconds * static_cast<double>(perfFrequency)));
  }

  // The fraction is dropped only in the value returned; `cycles_` keeps it, so rounding does not
  // build up over many small advances.
  uint64_t ReadTimeStampCounter() override { return static_cast<uint64_t>(cycles_); }

  std::optional<int64_t> QueryPerformanceCounter() override {
    // A frequency of 0 models a machine without a performance counter, and the clock does not
    // move.
    if (perfFrequency == 0) return std::nullopt;
    Advance(1);
    return ticks_;
  }
  // Every measurement reads the frequency once: with several rates, the next one applies.
  std::optional<int64_t> QueryPerformanceFrequency() override {
    // The index starts at the largest size_t, so the first increment wraps to 0; after the last
    // rate it starts over. An extra frequency read within one measurement would change the rate
    // midway.
    if (clockMhz.size() > 1) rate_ = (rate_ + 1) % clockMhz.size();
    if (perfFrequency == 0) return std::nullopt;
    return perfFrequency;
  }
  int GetThreadPriority() override { return priority_; }
  bool SetThreadPriority(int priority) override {
    priority_ = priority;
    return true;
  }

 private:
  double Clock() const {
    if (clockMhz.empty()) return 0;
    // With a single rate, or before the first frequency read, the index is still out of range and
    // the first rate applies.
    return clockMhz[rate_ < clockMhz.size() ? rate_ : 0];
  }
  // Ticks turn into cycles at the rate in force now, so a later change of rate leaves the cycles
  // already counted alone. At 100 MHz and the default frequency one tick is about 83.8 cycles.
  void Advance(int64_t ticks) {
    ticks_ += ticks;
    if (perfFrequency > 0)
      cycles_ += static_cast<double>(ticks) * Clock() * 1e6 / static_cast<double>(perfFrequency);
  }

  int64_t ticks_ = 1000000;
  double cycles_ = 0;
  size_t rate_ = static_cast<size_t>(-1);  // the first measurement takes the first rate
  int priority_ = THREAD_PRIORITY_NORMAL;
};

// A register is reached in two steps: its number goes to port 0x70, then its byte is read or
// written at 0x71. The top bit of the number is masked off, so 0x8F selects register 0x0F. Reads
// of other ports give 0xFF.
class CmosPorts : public Ports {
 public:
  uint8_t cmos[128] = {};

  uint8_t In(uint16_t port) override {
    if (port == 0x71) return cmos[index_ & 0x7F];
    return 0xFF;
  }
  void Out(uint16_t port, uint8_t value) override {
    if (port == 0x70) index_ = value;
    if (port == 0x71) cmos[index_ & 0x7F] = value;
  }

 private:
  uint8_t index_ = 0;
};

}  // namespace

// Returns null with `error` set when the description is invalid or a native processor is needed
// but unavailable.
std::unique_ptr<Processor> MakeSimProcessor(const SimContext& ctx, std::string& error) {
  // A station that does not describe its processor runs on the host's: one made up here
  // would be reported as the station's.
  if (!ctx.ini.Section("cpu")) {
    auto processor = MakeNativeProcessor();
    if (!processor) {
      error = "station.ini: no [cpu] section, and this host has no x86-64 processor to take "
              "its place: describe the processor (source=model and its facts)";
    }
    return processor;
  }
  CpuKeys keys(ctx.ini, error);
  auto source = keys.Text("source");
  const bool native = source && *source == "native";
  if (source && !source->empty() && *source != "model" && !native) {
    keys.Fail("source", "expects model or native");
    return nullptr;
  }

  // The model's keys are read also for the native processor, so that they are checked.
  auto m = std::make_unique<ModelProcessor>();
  m->cpuid = keys.Flag("cpuid", true);
  m->family = static_cast<uint32_t>(keys.Number("family", 4, 15));
  m->cyrix = keys.Flag("cyrix", false);
  m->cloneDivision = keys.Flag("clone_division", false);
  // Twelve characters fill the three vendor registers; the brand below is cut to 48, the room in
  // its three leaves.
  if (auto v = keys.Text("vendor")) m->vendor = v->substr(0, 12);
  m->maxLeaf = static_cast<uint32_t>(keys.Number("max_leaf", 1, 0xFFFFFFFF));
  m->signature = static_cast<uint32_t>(keys.Number("signature", 0x0543, 0xFFFFFFFF));
  m->features = static_cast<uint32_t>(keys.Number("features", 0, 0xFFFFFFFF));
  m->maxExtended = static_cast<uint32_t>(keys.Number("max_extended", 0x80000000, 0xFFFFFFFF));
  if (auto v = keys.Text("brand")) m->brand = v->substr(0, 48);
  m->fdivFlaw = keys.Flag("fdiv_flaw", false);
  m->clockMhz = keys.Rates("clock_mhz");
  m->perfFrequency =
      static_cast<int64_t>(keys.Number("perf_frequency", kDefaultPerfFrequency, 0xFFFFFFFF));
  // The default depends on Family(), so cpuid, family and signature must be read before this. With
  // none of them set, the signature gives family 5 and 43 cycles.
  m->loopCycles =
      static_cast<uint32_t>(keys.Number("loop_cycles", DefaultLoopCycles(m->Family()), 100000));
  // One check covers all the keys read above. For a native source the filled model is then
  // discarded.
  if (keys.Failed()) return nullptr;
  if (native) {
    auto processor = MakeNativeProcessor();
    if (!processor) keys.Fail("source", "native needs an x86-64 host");
    return processor;
  }
  return m;
}

std::unique_ptr<Ports> MakeSimPorts(const SimContext& ctx, std::string& error) {
  auto ports = std::make_unique<CmosPorts>();
  if (const IniSection* section = ctx.ini.Section("cmos")) {
    for (size_t i = 0; i < section->entries.size(); ++i) {
      const auto& [key, value] = section->entries[i];
      char* end1 = nullptr;
      char* end2 = nullptr;
      // Both sides are hex with or without a prefix, so "10=20" stores 0x20 in register 0x10.
      unsigned long reg = std::strtoul(key.c_str(), &end1, 16);
      unsigned long byte = std::strtoul(value.c_str(), &end2, 16);
      if (key.empty() || value.empty() || *end1 || *end2 || byte > 0xFF || reg > 0xFF ||
          key[0] == '-' || value[0] == '-') {
        error = ctx.ini.Where("cmos", key) + ": [cmos] expects register=byte, both hex";
        return nullptr;
      }
      section->Accept(i);
      // Register numbers up to 0xFF are accepted but folded into 128 cells, so "8F" and "0F" name
      // the same one and the later entry wins.
      ports->cmos[reg & 0x7F] = static_cast<uint8_t>(byte);
    }
  }
  return ports;
}

}  // namespace platform
