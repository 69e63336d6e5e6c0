// Paths of the BIOS and port parts that the sample stations do not take: a missing Windows NT
// BIOS text, and Windows 95 port devices with an empty name or without an I/O range.
#include "detect/bios_system.h"
#include "detect/ports.h"
#include "detect2_fixture.h"

namespace detect2_test {
namespace {

class PartsTest : public Detect2Test {};

TEST_F(PartsTest, NtBiosWithoutVersionText) {
  Load(kWinNT, "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System]\n\"Identifier\"=\"AT\"\n");
  kvx::BiosPart bios(*station_);
  PartRun run = Run(bios);
  EXPECT_EQ(run.lines, (Lines{" ", "BIOS Information:", "BIOS Manufacturer....................",
                              "BIOS Date............................UNKNOWN",
                              "BIOS Version........................."}));
  EXPECT_EQ(run.records, Lines{"5 1 2 UNKNOWN"});
}

// A serial device: its hardware key, its PortName and an Allocation holding IRQ 5 only.
std::string SerialDevice(const std::string& n, const std::string& portName) {
  return "[HKEY_DYN_DATA\\Config Manager\\Enum\\C0" + n + "]\n\"HardwareKey\"=\"BIOS\\\\*PNP0501\\\\0" +
         n + "\"\n\"Allocation\"=hex:00,00,00,00,00,00,00,00,10,00,00,00,04,00,00,00,00,00,05," +
         "00,00,00,00,00,00,00,00,00,00,00,00,00\n\n[HKEY_LOCAL_MACHINE\\Enum\\BIOS\\*PNP0501\\0" +
         n + "]\n\"PortName\"=\"" + portName + "\"\n\n";
}

TEST_F(PartsTest, Windows95PortWithEmptyNameOrNoIoRange) {
  Load(std::string(kWin95) + "[environment]\nKESTADBG=1\n",
       SerialDevice("1", "") + SerialDevice("2", "COM3"));
  StartLog();
  kvx::SerialPortPart serial(*station_);
  PartRun run = Run(serial);
  // The found empty name is logged, then skipped; the query without an I/O range succeeds
  // and leaves the address at 0, so the port is neither shown nor written.
  EXPECT_EQ(Log(), (Lines{"processing serial port: ", "processing serial port: COM3",
                          "found serial port: COM3 (3)", "    IO Base Address: 0000",
                          "    IRQ: 5"}));
  EXPECT_EQ(serial.Slot(2).portNumber, 3);
  EXPECT_EQ(serial.Slot(2).irq, 5);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_TRUE(run.records.empty());
  EXPECT_EQ(run.write, 1);
}

}  // namespace
}  // namespace detect2_test
