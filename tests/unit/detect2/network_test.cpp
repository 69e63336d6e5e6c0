// The network part's adapter walk on Windows 95 (at most eight adapters), and registry texts
// longer than the fields they go to.
#include "detect/bios_system.h"
#include "detect/network.h"
#include "detect/video.h"
#include "detect2_fixture.h"

namespace detect2_test {
namespace {

class NetworkTest : public Detect2Test {};

TEST_F(NetworkTest, NinthWindows95AdapterIsIgnored) {
  std::string reg;
  for (int i = 1; i <= 9; ++i) {
    const std::string n = std::to_string(i);
    reg += "[HKEY_LOCAL_MACHINE\\Enum\\Root\\Net\\000" + n + "]\n\"DeviceDesc\"=\"Adapter " + n +
           "\"\n\n[HKEY_DYN_DATA\\Config Manager\\Enum\\C10" + n +
           "]\n\"HardwareKey\"=\"Root\\\\Net\\\\000" + n + "\"\n" +
           // one I/O range at 0x300 + i, then the end of the list
           "\"Allocation\"=hex:00,00,00,00,00,00,00,00,14,00,00,00,02,00,00,00,00,00,00,00,0" + n +
           ",03,00,00,00,00,00,00,00,00,00,00,00,00,00,00\n\n";
  }
  Load(std::string(kWin95) + "[environment]\nKESTADBG=1\n", reg);
  StartLog();
  kvx::CNet net(*station_);
  PartRun run = Run(net);
  EXPECT_EQ(net.lanCardCount, 8);
  EXPECT_EQ(net.lanCards[7].vendorName, "Adapter 8");
  EXPECT_EQ(net.lanCards[7].ioBase, 0x308);
  EXPECT_EQ(run.records.front(), "2 1 2 0301");
  EXPECT_EQ(run.records[2 * 7 + 1], "2 8 4 Adapter 8");
  // The ninth is looked at and logged, then the walk stops.
  const Lines log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "processing lan card: Adapter 9"), log.end());
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("IO Base Address") != l.npos; }),
            8);
}

TEST_F(NetworkTest, LongRegistryTextsAreCut) {
  const std::string desc(300, 'd'), display(200, 'v'), pcType(300, 'p');
  Load(kWinNT,
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1]\n"
       "\"Description\"=\"" + desc + "\"\n\n"
       "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System]\n"
       "\"Identifier\"=\"" + pcType + "\"\n\n"
       "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\MultifunctionAdapter\\0\\"
       "DisplayController\\0]\n\"Identifier\"=\"" + display + "\"\n");
  kvx::CNet net(*station_);
  net.Detect();
  EXPECT_EQ(net.lanCards[0].vendorName, desc.substr(0, 127));
  kvx::VideoPart video(*station_);
  video.Detect();
  EXPECT_EQ(video.boardType, display.substr(0, 127));
  // Longer than the 256 bytes asked for: the value is not read at all.
  kvx::SystemPart system(*station_);
  system.Detect();
  EXPECT_EQ(system.pcType, "");
}

}  // namespace
}  // namespace detect2_test
