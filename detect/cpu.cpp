// The CPU part: identification through the CPUID routines (or the flag-register probes),
// naming by vendor, the measured speed for Intel processors, the Windows NT registry speed.
#include "detect/cpu.h"

#include <cstring>

#include "detect/cpu_routines.h"
#include "detect/hardware_registry.h"
#include "detect/text.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {

namespace {

constexpr size_t kTextMax = 63;

// Takes the low byte of each register first, the order in which CPUID packs text: 0x756E6547 gives
// "Genu". The caller picks the register order, EBX, EDX, ECX for the vendor and EAX to EDX for the
// name leaves.
std::string Registers(std::initializer_list<uint32_t> regs) {
  std::string text;
  for (uint32_t r : regs)
    for (int i = 0; i < 4; ++i) text += static_cast<char>((r >> (8 * i)) & 0xFF);
  return text;
}

// Without a NUL, find gives npos and substr returns the whole text.
std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

CpuPart::CpuPart(platform::Station& station) : Part(1, "CPU"), station_(station) {}

uint16_t CpuPart::GetAccurateSpeed() { return MeasureAccurateSpeed(station_.processor()); }

// This is the well-known operand pair for the Pentium divide error: a correct divider leaves a
// remainder of about 0, a flawed one 256, so 1.0 separates them. The logged flag is 1 for a good
// divider and -1 for a flawed one.
bool CpuPart::FdivFlawDetected() {
  double r = station_.processor().FdivRemainder(4195835.0, 3145727.0);
  int flag = r < 1.0 ? 1 : -1;
  LogMessage("fdiv_chk_flag = %d", flag);
  return r >= 1.0;
}

bool CpuPart::CyrixWithoutCpuid() { return station_.processor().CyrixDivisionFlags() == 2; }

// Reads fpuPresent to tell the two 80486 types apart, so Identify must set it first.
void CpuPart::IntelNaming(uint16_t familyCode, uint32_t features) {
  vendor = "Intel";
  switch (familyCode) {
    // The type keeps the "UNKNOWN" that Identify put there.
    case 0:
    case 2:
      break;
    case 3:
      type = "80386";
      break;
    case 4:
      type = fpuPresent == 1 ? "80486DX" : "80486SX";
      break;
    case 5:
      if (FdivFlawDetected())
        type = "Pentium (FDIV flaw detected)";
      else
        type = (features & 0x800000) ? "Pentium MMX" : "Pentium";
      break;
    case 6:
      // Feature bit 23 reports MMX, which the Pentium II has and the Pentium Pro lacks.
      type = (features & 0x800000) ? "Pentium II" : "Pentium Pro";
      break;
    case 7:
      type = "Pentium II";
      break;
    default:
      type = "UNKNOWN";
      break;
  }
  // The speed is measured only on this path. For other vendors speedMhz is not set here, which
  // leaves the registry fallback in Detect to supply it.
  speedMhz = GetAccurateSpeed();
  LogMessage("cpu speed: %d", speedMhz);
}

// Tries the processor's own name string first, then a table of family and model. An empty result
// makes Identify use its "Unknown Cyrix CPU" text.
std::string CpuPart::CyrixNaming() {
  platform::Processor& cpu = station_.processor();
  if (!WINCPUIDSUPPORT(cpu)) return "";
  uint32_t a, b, c, d;
  WIN_GET_CPUID_INFO(cpu, 0, &a, &b, &c, &d);
  const uint32_t maxLeaf = a;
  const std::string vendorText = Registers({b, d, c});
  WIN_GET_CPUID_INFO(cpu, 0x80000000, &a, &b, &c, &d);
  const uint32_t maxExtended = a;
  // Leaf 0x80000000 returns the highest extended leaf. The name fills three leaves of 16 bytes, 48
  // in all, so a processor that stops before 0x80000004 gets no name.
  if (maxExtended > 0x80000000) {
    if (maxExtended < 0x80000004) return "";
    std::string name;
    for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
      WIN_GET_CPUID_INFO(cpu, leaf, &a, &b, &c, &d);
      name += Registers({a, b, c, d});
    }
    return UpToNul(name);
  }
  if (vendorText != "CyrixInstead") return "";
  uint32_t family = 0, model = 0, edx = 0;
  // Leaf 1 is read only if leaf 0 says it exists; otherwise family and model stay 0 and match no
  // entry. An EAX of 0x0540 gives family 5, model 4, hence "GXm(tm)".
  if (maxLeaf > 0) {
    WIN_GET_CPUID_INFO(cpu, 1, &a, &b, &c, &d);
    family = (a >> 8) & 0xF;
    model = (a >> 4) & 0xF;
    edx = d;
  }
  if (family == 4 && model == 4) return "MediaGX(tm)";
  // These two types share family and model, so the whole feature word must match exactly to tell
  // them apart.
  if (family == 5 && model == 2 && edx == 0x1) return "6x86(tm)";
  if (family == 5 && model == 2 && edx == 0x105) return "6x86L(tm)";
  if (family == 5 && model == 4) return "GXm(tm)";
  if (family == 6 && model == 0) return "6x86MX(tm)";
  return "";
}

// Leaves speedMhz unchanged when the key or all three value names fail to read.
void CpuPart::SpeedFromNtRegistry() {
  auto& reg = station_.registry();
  platform::RegKey key;
  if (reg.OpenKey(platform::Hive::LocalMachine,
                  "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                  key) != platform::ERROR_SUCCESS)
    return;
  for (const char* name : {"~MHz", "~Mhz", "~mhz"}) {
    platform::RegData data;
    if (reg.QueryValue(key, name, 4, data) != platform::ERROR_SUCCESS) continue;
    // Builds the number from the low byte up: C8 00 00 00 gives 200. Data shorter than four bytes
    // leaves the high bytes zero.
    uint32_t value = 0;
    for (size_t i = 0; i < data.data.size() && i < 4; ++i)
      value |= static_cast<uint32_t>(data.data[i]) << (8 * i);
    LogMessage("got cpu speed %d Mhz from NT registry setting", value);
    speedMhz = static_cast<uint16_t>(value & 0xFFFF);
    return;
  }
}

void CpuPart::Identify() {
  platform::Processor& cpu = station_.processor();
  vendor = "UNKNOWN";
  type = "UNKNOWN";

  uint16_t family = WINCPUID(cpu);
  // Bits 4 to 7 of the signature hold the model. Without CPUID the low byte is zero, so the model
  // is 0.
  uint32_t model = (WINCPUIDEXT(cpu) >> 4) & 0xF;
  uint32_t features = WINCPUFEATURES(cpu);
  // WINCPUVENDOR writes 12 characters and no terminator, hence the bound of 12 for strnlen.
  // Without CPUID the vendor text is empty, which selects the last two branches below.
  char buffer[16] = {};
  WINCPUVENDOR(cpu, buffer);
  const std::string vendorId(buffer, strnlen(buffer, 12));

  LogMessage("CPU vendor '%s', family %d, model %d", vendorId.empty() ? "unknown" : vendorId,
             family & ~kCloneFlag, model);
  if (WINCPUIDSUPPORT(cpu)) {
    uint32_t a, b, c, d;
    WIN_GET_CPUID_INFO(cpu, 0, &a, &b, &c, &d);
    LogMessage("CPU vendor from CPUID: %s", UpToNul(Registers({b, d, c})));
  } else {
    LogMessage("CPUID is not supported");
  }

  // Feature bit 0 reports a built-in FPU. This has to run before IntelNaming.
  if (features & 0x1) {
    fpuPresent = 1;
    fpuText = "Present";
  } else {
    fpuPresent = 0;
    fpuText = "Absent";
  }

  using platform::crt::CompareNoCase;
  if (CompareNoCase(vendorId, "GenuineIntel") == 0) {
    IntelNaming(family, features);
  } else if (CompareNoCase(vendorId, "AuthenticAMD") == 0) {
    vendor = "AMD";
    // WINCPUID marks processors that are not GenuineIntel with the clone flag, so it must be
    // removed before the family is compared with 4 or 5.
    family &= static_cast<uint16_t>(~kCloneFlag);
    if (family == 4)
      type = "Am486 or Am5X86";
    else if (family == 5)
      type = model == 6 ? std::string("AMD-K6") : Format("AMD-K5 (Model %d)", model);
    else
      type = "Unknown AMD CPU";
  } else if (CompareNoCase(vendorId, "CyrixInstead") == 0) {
    vendor = "Cyrix";
    type = Cut(CyrixNaming(), kTextMax);
    if (type.empty()) type = "Unknown Cyrix CPU";
  } else if (!vendorId.empty()) {
    // An unrecognised vendor is reported under its own text, and the type stays "UNKNOWN".
    vendor = vendorId;
  } else if (family == 4 && CyrixWithoutCpuid()) {
    vendor = "Cyrix";
  } else {
    IntelNaming(family, features);
  }
}

int CpuPart::Detect() {
  Identify();
  platform::SystemInfo info = station_.system().GetSystemInfo();
  LogMessage("GetSystemInfo: cpu processor architecture = %d, type = %d, num CPUs = %d",
             info.processorArchitecture, info.processorType, info.numberOfProcessors);
  processorCount = static_cast<uint16_t>(info.numberOfProcessors);
  // At least one processor is counted, so Display and Write produce one set of entries even if the
  // system reports none.
  if (processorCount == 0) processorCount = 1;

  // A measured speed takes precedence; the registry is asked only while the speed is still 0.
  if (speedMhz == 0 && Hardware().IsWindowsNT) SpeedFromNtRegistry();
  return 1;
}

int CpuPart::Display(ReportSink& sink) {
  sink.AddLine(" ");
  sink.AddLine("CPU Information:");
  const std::string speed = speedMhz ? Format("%d MHz", speedMhz) : std::string("UNKNOWN");
  // One identification serves for the whole machine: each processor gets the same type, vendor,
  // speed and FPU text.
  for (int i = 1; i <= processorCount; ++i) {
    sink.AddLine("CPU %d Type...........................%s", i, type);
    sink.AddLine("CPU %d Vendor.........................%s", i, vendor);
    sink.AddLine("CPU %d Speed..........................%s", i, speed);
    sink.AddLine("FPU %d Type...........................%s", i, fpuText);
  }
  return 1;
}

int CpuPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  for (int i = 1; i <= processorCount; ++i) {
    const uint8_t instance = static_cast<uint8_t>(i);
    if (!file.PutValue(1, instance, 1, type)) return 0;
    // An unknown speed gets no record, while Display prints "UNKNOWN". A known one is padded on
    // the left to ten characters, so 200 is preceded by seven spaces.
    if (speedMhz != 0 && !file.PutValue(1, instance, 2, Format("%10d", speedMhz))) return 0;
    if (!file.PutValue(1, instance, 3, vendor)) return 0;
    if (!file.PutValue(1, instance, 4, fpuText)) return 0;
  }
  return 1;
}

}  // namespace kvx
