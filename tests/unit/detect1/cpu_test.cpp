/*
 * Checks processor detection from the bottom up: first the arithmetic that turns cycles and time
 * into a speed, then CpuPart as a whole, then the real instructions on an x86-64 host. The CpuPart
 * tests write a [cpu] section into a station file, load it, and read the outcome back through the
 * report lines, the inventory records and the debug log. Where one test loads several stations,
 * TearDown and SetUp run between them: they renew the folder and the global detection state but
 * leave the recorded report lines, which the test has to clear itself.
 */
#include "detect/cpu.h"

#include <cmath>
#include <cstring>

#include "detect/cpu_routines.h"
#include "detect1_fixture.h"
#include "platform/processor.h"

namespace detect1_test {
namespace {

// The reading is cycles per microsecond. rawMhz drops the fraction. normalizedMhz goes up by one
// when the tenths digit is 6 or more, and a hundredths digit of 6 first adds one to the tenths. So
// 1995600 / 10000 = 199.56 has its 5 tenths lifted to 6 and becomes 200, while 199.55 stays at
// 199.
TEST(CpuSpeedRounding, TimeStampReadingRoundsByTenthsAndHundredths) {
  struct Case {
    uint32_t cycles, us, raw, normalized;
  } cases[] = {
      {2004000, 10000, 200, 200},                    // 200.40
      {1995600, 10000, 199, 200},                    // 199.56: the hundredths lift the tenths to 6
      {1995500, 10000, 199, 199},                    // 199.55
      {1996000, 10000, 199, 200},                    // 199.60
      {1999600, 10000, 199, 200},                    // 199.96
      {6600000, 100000, 66, 66},  {12345, 0, 0, 0},  // no time: no reading
  };
  for (const Case& c : cases) {
    kvx::SpeedReading r = kvx::TimeStampReading(c.cycles, c.us);
    EXPECT_EQ(r.rawMhz, c.raw) << c.cycles;
    EXPECT_EQ(r.normalizedMhz, c.normalized) << c.cycles;
  }
}

// The base moves to the offset with the largest count, not to the average: {0, 0, 20, 35, 45}
// averages +1.25, yet the result is 102 because +2 holds the most.
TEST(CpuSpeedRounding, HistogramAdjustsTheBase) {
  struct Case {
    int counts[5];  // -2, -1, 0, +1, +2
    int adjusted;
  } cases[] = {
      {{0, 5, 40, 45, 10}, 101}, {{0, 0, 20, 35, 45}, 102}, {{0, 30, 50, 20, 0}, 100},
      {{0, 60, 40, 0, 0}, 99},   {{70, 20, 10, 0, 0}, 98},  {{0, 0, 100, 0, 0}, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(kvx::AdjustByHistogram(100, c.counts), c.adjusted);
}

// The flag reports whether a standard speed was close enough. The matches here lie one to three
// MHz away on either side: 197 and 203 both give 200. Without a match the speed drops to a lower
// standard one, 71 to 66 and 350 to 300, while 20 and 0 come back unchanged.
TEST(CpuSpeedRounding, SnapsToTheStandardSpeeds) {
  struct Case {
    int base, snapped;
    bool normalized;
  } cases[] = {{63, 66, true},    {77, 80, true},   {78, 80, true},   {71, 66, false},
               {20, 20, false},   {0, 0, false},    {197, 200, true}, {203, 200, true},
               {350, 300, false}, {230, 233, true}, {26, 25, true}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so the check fails if SnapSpeed leaves the
    // flag unwritten in either case.
    bool normalized = !c.normalized;
    EXPECT_EQ(kvx::SnapSpeed(c.base, normalized), c.snapped) << c.base;
    EXPECT_EQ(normalized, c.normalized) << c.base;
  }
}

// One processor and what the report must say about it: cpu is the body of the [cpu] section, the
// other four are the text that follows the dots in the report lines.
struct Naming {
  const char* cpu;  // [cpu] keys
  const char* vendor;
  const char* type;
  const char* speed;
  const char* fpu;
};

// Adds the processor part to the station fixture. The part works on the station the base class
// holds, so a new station needs a new part; Make builds both.
class CpuPartTest : public Detect1Test {
 protected:
  // extra follows the [cpu] keys directly, so it has to open a section of its own or its lines
  // would count as [cpu] keys. reg is the body of the registry file. The debug log is switched on
  // so that Logged has something to search. The returned reference lasts until the next Make
  // replaces part_.
  kvx::CpuPart& Make(const std::string& cpuKeys, const char* base = kWin95,
                     const std::string& extra = "", const std::string& reg = "") {
    Load(std::string(base) + "[cpu]\n" + cpuKeys + "\n" + extra, reg, true);
    part_ = std::make_unique<kvx::CpuPart>(*station_);
    return *part_;
  }
  std::unique_ptr<kvx::CpuPart> part_;
};

// In a signature the third hex digit from the right is the family and the second the model: 0x0543
// is family 5, model 4. Bit 0 of the features decides whether the FPU is Present. Only rows with
// the vendor Intel show a speed, so the AMD row with clock_mhz=100 still says UNKNOWN. A clock far
// above the standard speeds comes down to 300 MHz, as 1500 does.
TEST_F(CpuPartTest, NamesEachProcessor) {
  const Naming cases[] = {
      {"signature=0x0513\nfeatures=0x000001BF\nfdiv_flaw=yes\nclock_mhz=66.67", "Intel",
       "Pentium (FDIV flaw detected)", "66 MHz", "Present"},
      {"signature=0x0525\nfeatures=0x000001BF\nclock_mhz=133.2", "Intel", "Pentium", "133 MHz",
       "Present"},
      {"signature=0x0543\nfeatures=0x008001BF\nclock_mhz=199.56", "Intel", "Pentium MMX", "200 MHz",
       "Present"},
      {"signature=0x0619\nmax_leaf=2\nfeatures=0x0000F9FF\nclock_mhz=200.4", "Intel", "Pentium Pro",
       "200 MHz", "Present"},
      {"signature=0x0634\nmax_leaf=2\nfeatures=0x0080F9FF\nclock_mhz=233.3", "Intel", "Pentium II",
       "233 MHz", "Present"},
      {"signature=0x0752\nfeatures=0x0080F9FF\nclock_mhz=300", "Intel", "Pentium II", "300 MHz",
       "Present"},
      {"signature=0x0F12\nfeatures=0x0080F9FF\nclock_mhz=1500", "Intel", "UNKNOWN", "300 MHz",
       "Present"},
      {"vendor=AuthenticAMD\nsignature=0x0571\nfeatures=0x000001BF\nclock_mhz=100", "AMD",
       "AMD-K5 (Model 7)", "UNKNOWN", "Present"},
      {"vendor=AuthenticAMD\nsignature=0x0562\nfeatures=0x008001BF\nclock_mhz=233", "AMD", "AMD-K6",
       "UNKNOWN", "Present"},
      {"vendor=AuthenticAMD\nsignature=0x0494\nfeatures=0x1", "AMD", "Am486 or Am5X86", "UNKNOWN",
       "Present"},
      {"vendor=AuthenticAMD\nsignature=0x0612\nfeatures=0x1", "AMD", "Unknown AMD CPU", "UNKNOWN",
       "Present"},
      {"vendor=CyrixInstead\nsignature=0x0520\nfeatures=0x1", "Cyrix", "6x86(tm)", "UNKNOWN",
       "Present"},
      {"vendor=CyrixInstead\nsignature=0x0520\nfeatures=0x105", "Cyrix", "6x86L(tm)", "UNKNOWN",
       "Present"},
      {"vendor=CyrixInstead\nsignature=0x0440\nfeatures=0x0", "Cyrix", "MediaGX(tm)", "UNKNOWN",
       "Absent"},
      {"vendor=CyrixInstead\nsignature=0x0540\nfeatures=0x1", "Cyrix", "GXm(tm)", "UNKNOWN",
       "Present"},
      {"vendor=CyrixInstead\nsignature=0x0600\nfeatures=0x1", "Cyrix", "6x86MX(tm)", "UNKNOWN",
       "Present"},
      {"vendor=CyrixInstead\nsignature=0x0520\nfeatures=0x3", "Cyrix", "Unknown Cyrix CPU",
       "UNKNOWN", "Present"},
      {"vendor=CyrixInstead\nsignature=0x0600\nmax_extended=0x80000005\nbrand=Cyrix M II 300",
       "Cyrix", "Cyrix M II 300", "UNKNOWN", "Absent"},
      {"vendor=CyrixInstead\nsignature=0x0600\nmax_extended=0x80000002", "Cyrix",
       "Unknown Cyrix CPU", "UNKNOWN", "Absent"},
      {"vendor=CentaurHauls\nsignature=0x0540\nfeatures=0x1\nclock_mhz=200", "CentaurHauls",
       "UNKNOWN", "UNKNOWN", "Present"},
      // Without CPUID an 80486 has no feature flags, so even a DX is named SX.
      {"cpuid=no\nfamily=4\nclock_mhz=33.3", "Intel", "80486SX", "33 MHz", "Absent"},
      {"cpuid=no\nfamily=4\nclock_mhz=66.6", "Intel", "80486SX", "66 MHz", "Absent"},
      {"cpuid=no\nfamily=3\nclock_mhz=25", "Intel", "80386", "25 MHz", "Absent"},
      {"cpuid=no\nfamily=2\nclock_mhz=12", "Intel", "UNKNOWN", "UNKNOWN", "Absent"},
      {"cpuid=no\nfamily=0\nclock_mhz=8", "Intel", "UNKNOWN", "UNKNOWN", "Absent"},
      {"cpuid=no\nfamily=4\ncyrix=yes\nclock_mhz=40", "Cyrix", "UNKNOWN", "UNKNOWN", "Absent"},
      // The clone flag makes the family code match no Intel case.
      {"cpuid=no\nfamily=4\nclone_division=yes\nclock_mhz=40", "Intel", "UNKNOWN", "40 MHz",
       "Absent"},
  };
  for (const Naming& c : cases) {
    SCOPED_TRACE(c.cpu);
    kvx::CpuPart& part = Make(c.cpu);
    // ui_ outlives TearDown; without this the lines of earlier rows would stay in front and the
    // fixed indexes below would read the first row every time.
    ui_.lines.clear();
    Run(part);
    // A blank line, the heading and four lines for the one processor. It is an ASSERT because the
    // indexes below need all six.
    ASSERT_EQ(ui_.lines.size(), 6u);
    EXPECT_EQ(ui_.lines[2], std::string("CPU 1 Type...........................") + c.type);
    EXPECT_EQ(ui_.lines[3], std::string("CPU 1 Vendor.........................") + c.vendor);
    EXPECT_EQ(ui_.lines[4], std::string("CPU 1 Speed..........................") + c.speed);
    EXPECT_EQ(ui_.lines[5], std::string("FPU 1 Type...........................") + c.fpu);
    // The clone flag and the hardware state are global and would carry over from one row to the
    // next. After the last row, SetUp leaves a fresh folder for the TearDown that gtest runs
    // itself.
    TearDown();
    SetUp();
  }
}

// Follows 199.56 MHz through the whole measurement: the raw speed is 199, the normalized one 200,
// and the full 100 percent falls in the middle column of the table, so the final speed stays at
// 200.
TEST_F(CpuPartTest, LogsTheIdentificationAndTheMeasurement) {
  kvx::CpuPart& part = Make("signature=0x0543\nfeatures=0x008001BF\nclock_mhz=199.56");
  auto records = Run(part);
  EXPECT_TRUE(Logged("CPU vendor 'GenuineIntel', family 5, model 4"));
  EXPECT_TRUE(Logged("CPU vendor from CPUID: GenuineIntel"));
  EXPECT_TRUE(Logged("fdiv_chk_flag = 1"));
  EXPECT_TRUE(Logged("GetAccurateSpeed: returning adjusted CPU speed 200"));
  EXPECT_TRUE(Logged("cpu speed: 200"));
  EXPECT_TRUE(Logged("GetSystemInfo: cpu processor architecture = 0, type = 0, num CPUs = 1"));
  bool summary = false;
  // The summary is a single log entry with line breaks inside it. Log strips line ends only from
  // the end of an entry, so the text can be matched across its lines.
  for (const auto& l : Log())
    if (l.starts_with(" 198MHz  199MHz   200MHz   201MHz   202MHz\n  000     000     100")) {
      summary = true;
      EXPECT_NE(l.find("Exact value   : 10.00\nWithin 1 MHz  : 0.00"), std::string::npos) << l;
      EXPECT_NE(l.find("----->  Normalized Speed  =  200\n----->    Raw Speed       =  199"),
                std::string::npos)
          << l;
    }
  EXPECT_TRUE(summary);
  // Attribute 2, the speed, is padded on the left to ten characters; the text attributes are not
  // padded.
  EXPECT_EQ(records, (std::vector<std::string>{"1.1.1=Pentium MMX", "1.1.2=       200",
                                               "1.1.3=Intel", "1.1.4=Present"}));
  // A modelled processor measures the same speed every time.
  EXPECT_EQ(part.GetAccurateSpeed(), 200);
  EXPECT_EQ(part.GetAccurateSpeed(), 200);
}

// The log gives the vendor as 'unknown' and the model as 0, although the report names a processor
// with these same keys Intel and 80386.
TEST_F(CpuPartTest, NoCpuidIsLogged) {
  Run(Make("cpuid=no\nfamily=3\nclock_mhz=25"));
  EXPECT_TRUE(Logged("CPU vendor 'unknown', family 3, model 0"));
  EXPECT_TRUE(Logged("CPUID is not supported"));
}

// In the last case one cycle at 100000 MHz takes 0.00001 microseconds, which counts as no time
// even though the counter frequency is high enough.
TEST_F(CpuPartTest, WithoutAUsableCounterTheSpeedIsUnknown) {
  // No counter, a frequency below 10 (for both methods), no elapsed time: the readings are 0.
  for (const char* keys : {"signature=0x0543\nfeatures=0x008001BF\nclock_mhz=200\nperf_frequency=0",
                           "signature=0x0543\nfeatures=0x008001BF\nclock_mhz=200\nperf_frequency=9",
                           "cpuid=no\nfamily=4\nclock_mhz=33\nperf_frequency=5",
                           // A loop so short that it takes no whole microsecond.
                           "cpuid=no\nfamily=4\nclock_mhz=100000\nloop_cycles=1\n"
                           "perf_frequency=4000000000"}) {
    SCOPED_TRACE(keys);
    auto records = Run(Make(keys));
    EXPECT_EQ(ui_.lines[4], "CPU 1 Speed..........................UNKNOWN");
    // Type, vendor and FPU remain. An unknown speed is left out of the records instead of being
    // written as 0, so the vendor moves up to index 1.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], "1.1.3=Intel");  // no speed record
    EXPECT_TRUE(Logged("speed not normalized, rounding down"));
    EXPECT_TRUE(Logged("GetAccurateSpeed: returning adjusted CPU speed 0"));
    TearDown();
    SetUp();
    ui_.lines.clear();
  }
}

// One [cpu] section describes both processors. The second number of a record is the processor, and
// the attributes start again at 1 for each.
TEST_F(CpuPartTest, TwoProcessorsGiveTwoBlocksAndTwoInstances) {
  auto records = Run(Make("signature=0x0634\nfeatures=0x0080F9FF\nclock_mhz=266", kWin95,
                          "[system]\nprocessors=2\n"));
  EXPECT_EQ(ui_.lines, (std::vector<std::string>{" ", "CPU Information:",
                                                 "CPU 1 Type...........................Pentium II",
                                                 "CPU 1 Vendor.........................Intel",
                                                 "CPU 1 Speed..........................266 MHz",
                                                 "FPU 1 Type...........................Present",
                                                 "CPU 2 Type...........................Pentium II",
                                                 "CPU 2 Vendor.........................Intel",
                                                 "CPU 2 Speed..........................266 MHz",
                                                 "FPU 2 Type...........................Present"}));
  EXPECT_EQ(records, (std::vector<std::string>{
                         "1.1.1=Pentium II", "1.1.2=       266", "1.1.3=Intel", "1.1.4=Present",
                         "1.2.1=Pentium II", "1.2.2=       266", "1.2.3=Intel", "1.2.4=Present"}));
}

TEST_F(CpuPartTest, WindowsNtTakesTheRegistrySpeedWhenNoneWasMeasured) {
  const std::string key =
      "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0]\n";
  // The AMD processor gets no measured speed, which leaves the gap that the registry value fills:
  // 0xe9 is 233.
  Run(Make("vendor=AuthenticAMD\nsignature=0x0562\nfeatures=0x008001BF", kWinNT, "",
           key + "\"~mhz\"=dword:000000e9\n"));
  EXPECT_EQ(ui_.lines[4], "CPU 1 Speed..........................233 MHz");
  EXPECT_TRUE(Logged("got cpu speed 233 Mhz from NT registry setting"));
  TearDown();
  SetUp();
  ui_.lines.clear();
  // A measured speed is kept; Windows 95 never reads the value.
  Run(Make("signature=0x0634\nfeatures=0x0080F9FF\nclock_mhz=266", kWinNT, "",
           key + "\"~MHz\"=dword:00000190\n"));
  // The registry says 0x190, which is 400, so 266 can only come from the measurement.
  EXPECT_EQ(ui_.lines[4], "CPU 1 Speed..........................266 MHz");
  TearDown();
  SetUp();
  ui_.lines.clear();
  // An AMD processor again, so nothing is measured and the 400 in the registry would show up if it
  // were read.
  Run(Make("vendor=AuthenticAMD\nsignature=0x0562", kWin95, "", key + "\"~MHz\"=dword:00000190\n"));
  EXPECT_EQ(ui_.lines[4], "CPU 1 Speed..........................UNKNOWN");
}

// LoadError returns an empty string for a station that loads, so a non-empty one means it was
// refused. The first case also wants the file named in the message.
TEST_F(CpuPartTest, BadCpuKeysStopTheStationWithTheirLine) {
  std::string base = std::string(kWin95) + "[cpu]\n";
  EXPECT_NE(LoadError(base + "family=four\n").find("station.ini:"), std::string::npos);
  EXPECT_NE(LoadError(base + "clock_mhz=-3\n"), "");
  EXPECT_NE(LoadError(base + "cpuid=maybe\n"), "");
  EXPECT_NE(LoadError(base + "source=emulated\n"), "");
  // Starts from kWin95 because it opens a [cmos] section instead of adding to [cpu]. 1FF is more
  // than one byte holds.
  EXPECT_NE(LoadError(std::string(kWin95) + "[cmos]\n15=1FF\n"), "");
}

#if defined(__x86_64__)
// Runs on whatever x86-64 machine executes the tests, so it expects no particular vendor or speed,
// only what such processors have in common.
TEST(NativeProcessor, RunsTheRealInstructions) {
  auto cpu = platform::MakeNativeProcessor();
  ASSERT_TRUE(cpu);
  EXPECT_TRUE(cpu->HasCpuid());
  char vendor[16] = {};
  EXPECT_EQ(kvx::WINCPUVENDOR(*cpu, vendor), 1);
  // CPUID delivers twelve vendor characters without a terminator; the zeroed 16-byte buffer leaves
  // room for one.
  EXPECT_EQ(std::strlen(vendor), 12u);
  // This is the well-known operand pair for the Pentium FDIV flaw: a flawed divider leaves a
  // remainder of 256, a correct one practically nothing.
  EXPECT_LT(cpu->FdivRemainder(4195835.0, 3145727.0), 1.0);
  EXPECT_TRUE(cpu->CanToggleAlignmentCheck());
  // On an 8086 the top four flag bits read back as ones whatever is loaded, so a later processor
  // must not show all four set.
  EXPECT_NE(cpu->LoadFlags(0x0002) & 0xF000, 0xF000);
  cpu->RunBsfLoop(4000);
  uint64_t t0 = cpu->ReadTimeStampCounter();
  EXPECT_GT(cpu->ReadTimeStampCounter(), t0);
  EXPECT_GT(kvx::MeasureAccurateSpeed(*cpu), 0);
}
#endif

}  // namespace
}  // namespace detect1_test
