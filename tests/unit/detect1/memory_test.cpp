/*
 * Runs the memory part on Windows 95 and NT stations and compares its report lines with its data
 * records. The sizes come from the station text, while the IRQ map comes from the registry devices
 * that are scanned when Load brings the station up.
 */
#include "detect/memory.h"

#include "detect1_fixture.h"

namespace detect1_test {
namespace {

// Both lists hold one 16-byte record of type 4 and an end record. The IRQ is the third descriptor
// byte: 03 for the first device, 0c, or 12, for the second.
const char* kIrqDevices =
    "[HKEY_DYN_DATA\\Config Manager\\Enum\\C1]\n\"HardwareKey\"=\"BIOS\\\\*PNP0501\\\\0C\"\n"
    "\"Allocation\"=hex:00,00,00,00,00,00,00,00,10,00,00,00,04,00,00,00,00,00,03,00,00,00,00,00,"
    "00,00,00,00\n\n"
    "[HKEY_DYN_DATA\\Config Manager\\Enum\\C2]\n\"HardwareKey\"=\"BIOS\\\\*PNP0F13\\\\0E\"\n"
    "\"Allocation\"=hex:00,00,00,00,00,00,00,00,10,00,00,00,04,00,00,00,00,00,0c,00,00,00,00,00,"
    "00,00,00,00\n\n"
    "[HKEY_LOCAL_MACHINE\\Enum\\BIOS\\*PNP0501\\0C]\n\"DeviceDesc\"=\"Communications Port\"\n\n"
    "[HKEY_LOCAL_MACHINE\\Enum\\BIOS\\*PNP0F13\\0E]\n\"DeviceDesc\"=\"Standard PS/2 Port Mouse\"\n";

// The CMOS bytes form pairs, low byte first: 80, 02 is 0x0280 = 640 KB and 00, 3C is 0x3C00 =
// 15360 KB. The physical total is in bytes: 33554432 / 1024 = 32768 KB.
const char* kMemory = "[memory]\ntotal_physical=33554432\n[cmos]\n15=80\n16=02\n17=00\n18=3C\n";

TEST_F(Detect1Test, MemoryOnWindows95ReadsCmosAndShowsTheIrqMap) {
  Load(std::string(kWin95) + kMemory, kIrqDevices);
  kvx::MemoryPart part(*station_);
  auto records = Run(part);
  EXPECT_EQ(ui_.lines,
            (std::vector<std::string>{
                " ", "Memory Information:", "Total Physical Memory................32768 KB",
                "Total Conventional Memory............640 KB",
                "Total Extended Memory................15360 KB", " ",
                "IRQ map:", "IRQ  3 - COM2/COM4        Handled by Communications Port",
                "IRQ 12 - Reserved         Handled by Standard PS/2 Port Mouse"}));
  // The middle number of a 14.x.y record is the position in the map, not the IRQ: IRQ 12 is
  // written as 14.2.
  EXPECT_EQ(records, (std::vector<std::string>{
                         "10.1.1=       640", "10.1.3=     15360", "10.1.4=     32768", "14.1.1=3",
                         "14.1.2=Communications Port", "14.1.4=COM2/COM4", "14.2.1=12",
                         "14.2.2=Standard PS/2 Port Mouse", "14.2.4=Reserved"}));
}

TEST_F(Detect1Test, MemoryWithEmptyCmosLogsAndLeavesTheFieldsOut) {
  Load(std::string(kWin95) + "[memory]\ntotal_physical=16777216\n", "", true);
  kvx::MemoryPart part(*station_);
  auto records = Run(part);
  EXPECT_TRUE(Logged("GetTotalConventional(): no conventional memory"));
  EXPECT_TRUE(Logged("GetTotalExtended(): no extended memory"));
  EXPECT_EQ(records, (std::vector<std::string>{"10.1.4=     16384"}));
  EXPECT_EQ(ui_.lines.back(), "IRQ map:");
}

// The CMOS and device data are the same as in the Windows 95 test, so the shorter output is due to
// the platform alone.
TEST_F(Detect1Test, MemoryOnWindowsNtWritesOnlyThePhysicalTotal) {
  Load(std::string(kWinNT) + kMemory, kIrqDevices);
  kvx::MemoryPart part(*station_);
  auto records = Run(part);
  EXPECT_EQ(records, (std::vector<std::string>{"10.1.4=     32768"}));
  EXPECT_EQ(ui_.lines, (std::vector<std::string>{" ", "Memory Information:",
                                                 "Total Physical Memory................32768 KB"}));
}

}  // namespace
}  // namespace detect1_test
