/*
 * Builds registry text for small Windows 95 and NT stations and checks how the hardware scan turns
 * it into a device table and an IRQ table. Alloc makes the bytes of a resource list, Device puts
 * them into a device's registry entry, and Load brings up a station from the text. Load also fills
 * the shared state behind Hardware(), so some tests read the tables without calling the scan.
 */
#include "detect/hardware_registry.h"

#include <cstdio>

#include "detect1_fixture.h"

namespace detect1_test {
namespace {

using kvx::Hardware;

// "hex:.." text of a resource list: the 8-byte header, the records, the end record.
struct Alloc {
  // The header takes offsets 0 to 7, so bytes[8] is the low byte of the first record's length. The
  // damage test overwrites that byte.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
  static void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // The length counts its own four bytes and the type as well as the descriptor: an IRQ record is
  // 8 + 8 = 16 bytes, an I/O record 8 + 12 = 20.
  Alloc& Record(uint32_t type, std::vector<uint8_t> descriptor) {
    Put32(bytes, static_cast<uint32_t>(8 + descriptor.size()));
    Put32(bytes, type);
    bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    return *this;
  }
  Alloc& Irq(uint8_t n) { return Record(4, {0, 0, n, 0, 0, 0, 0, 0}); }
  Alloc& Io(uint16_t base) {
    return Record(2, {0, 0, 0, 0, static_cast<uint8_t>(base), static_cast<uint8_t>(base >> 8), 0, 0,
                      0, 0, 0, 0});
  }
  // Works on a copy, so the end record, a length of 0, is not kept in bytes. Passing false gives a
  // list that stops right after its last record.
  std::string Hex(bool end = true) {
    std::vector<uint8_t> b = bytes;
    if (end) Put32(b, 0);
    std::string text = "hex:";
    for (size_t i = 0; i < b.size(); ++i) {
      char h[4];
      std::snprintf(h, sizeof h, "%02x", b[i]);
      text += (i ? "," : "") + std::string(h);
    }
    return text;
  }
};

// Writes the live entry under HKEY_DYN_DATA and, when there is a description or class, the
// HKEY_LOCAL_MACHINE entry that the hardware key leads to. An empty argument leaves its value out
// instead of writing an empty one.
std::string Device(const std::string& id, const std::string& hardwareKey,
                   const std::string& allocation, const std::string& description = "",
                   const std::string& deviceClass = "") {
  std::string reg = "[HKEY_DYN_DATA\\Config Manager\\Enum\\" + id + "]\n";
  if (!hardwareKey.empty()) {
    std::string escaped;
    // Backslashes are doubled inside a quoted value but stay single in a section name, so
    // BIOS\*PNP0501\0C becomes BIOS\\*PNP0501\\0C here and is used unchanged in the section below.
    for (char c : hardwareKey) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    reg += "\"HardwareKey\"=\"" + escaped + "\"\n";
  }
  if (!allocation.empty()) reg += "\"Allocation\"=" + allocation + "\n";
  reg += "\n";
  if (!description.empty() || !deviceClass.empty()) {
    reg += "[HKEY_LOCAL_MACHINE\\Enum\\" + hardwareKey + "]\n";
    if (!description.empty()) reg += "\"DeviceDesc\"=\"" + description + "\"\n";
    if (!deviceClass.empty()) reg += "\"Class\"=\"" + deviceClass + "\"\n";
    reg += "\n";
  }
  return reg;
}

TEST_F(Detect1Test, ClassifiesHardwareKeys) {
  std::string reg =
      "[HKEY_LOCAL_MACHINE\\Enum\\PCI\\VEN_5333\\0]\n\"Class\"=\"Monitor\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Enum\\ISAPNP\\CTL0031\\0]\n\"Class\"=\"net\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Enum\\ISAPNP\\DSP0001\\0]\n\"Class\"=\"Display\"\n\n";
  platform::Station& s = Load(kWin95, reg);
  // A result of -1 means that no code fits. SCSI and ROOT match in either case, and ISAPNP\PNP80FF
  // shows that the star may be missing there. The last four keys lack a complete *PNP id.
  const std::pair<const char*, int> cases[] = {
      {"BIOS\\*PNP0501\\0C", 20},
      {"BIOS\\*PNP0400\\0D", 19},
      {"BIOS\\*PNP0F13\\0E", 18},
      {"BIOS\\*PNP0303\\0F", 13},
      {"ISAPNP\\*PNPB02F\\0", 17},
      {"BIOS\\*PNP0A03\\00", 5},
      {"BIOS\\*PNP0C01\\01", 5},
      {"BIOS\\*PNP0C02\\02", 12},
      {"ISAPNP\\*PNP8123\\0", 2},
      {"ISAPNP\\PNP80FF", 2},
      {"ISAPNP\\*PNPB003\\0", -1},
      {"BIOS\\*PNP0700\\0", -1},
      {"SCSI\\SEAGATE_ST32550N\\0", 23},
      {"scsi\\X\\0", 23},
      {"ROOT\\NET\\0000", 2},
      {"Root\\net\\0001", 2},
      {"ROOT\\PRINTER\\0", -1},
      {"PCI\\VEN_5333\\0", 7},
      {"ISAPNP\\CTL0031\\0", 2},
      {"ISAPNP\\DSP0001\\0", 7},
      {"pnp0501", -1},
      {"BIOS\\pnp0501\\0", -1},
      {"BIOS\\*PN", -1},
      {"BIOS\\*PNP", -1},
  };
  for (const auto& [key, code] : cases) EXPECT_EQ(kvx::ClassifyDevice(s, key), code) << key;
}

TEST_F(Detect1Test, ScanFillsDeviceAndIrqTables) {
  std::string reg =
      Device("C29A0000", "BIOS\\*PNP0501\\0C", Alloc().Io(0x3F8).Irq(4).Hex(),
             "Communications Port") +
      Device("C29A0001", "ISAPNP\\CTL0031\\0", Alloc().Irq(5).Hex(), "Sound Blaster") +
      Device("C29A0002", "", Alloc().Irq(7).Hex()) +  // no hardware key: logged, left out
      Device("C29A0003", "ROOT\\PRINTER\\0", Alloc().Irq(5).Irq(9).Hex(), "") +
      Device("C29A0004", "BIOS\\*PNP0400\\0D", Alloc().Irq(16).Hex(), "Printer Port");
  platform::Station& s = Load(kWin95, reg, true);
  // Load has already filled the tables, so a further scan must leave two devices, not four.
  // CTL0031 and PRINTER stay out of the device table, yet their IRQs are recorded.
  EXPECT_EQ(kvx::HardwareRegistryScan(s), 1);
  const kvx::HardwareState& hw = Hardware();
  EXPECT_EQ(hw.IsWindowsNT, 0);
  ASSERT_EQ(hw.deviceCount, 2u);
  EXPECT_EQ(hw.devices[0].partCode, 20);
  EXPECT_EQ(hw.devices[0].configKey, "Config Manager\\Enum\\C29A0000");
  EXPECT_EQ(hw.devices[0].enumKey, "Enum\\BIOS\\*PNP0501\\0C");
  EXPECT_EQ(hw.devices[1].partCode, 19);
  EXPECT_EQ(hw.irqs[4].holderDescription, "Communications Port");
  // The later device on IRQ 5 replaces the first; without a description it shows N/A.
  EXPECT_EQ(hw.irqs[5].holderKey, "ROOT\\PRINTER\\0");
  EXPECT_EQ(hw.irqs[5].holderDescription, "N/A");
  EXPECT_EQ(hw.irqs[9].holderDescription, "N/A");
  EXPECT_TRUE(hw.irqs[7].holderDescription.empty());
  EXPECT_TRUE(Logged("no hardware key found in Config Manager\\Enum\\C29A0002"));

  uint32_t io = 0, irq = 0;
  // The stored config key is the input the queries need. The 20-byte I/O record comes first in
  // this list, so QueryIrq has to pass it to reach IRQ 4.
  EXPECT_EQ(kvx::QueryIoBase(s, hw.devices[0].configKey, io), 1);
  EXPECT_EQ(io, 0x3F8u);
  EXPECT_EQ(kvx::QueryIrq(s, hw.devices[0].configKey, irq), 1);
  EXPECT_EQ(irq, 4u);
  // No record of the kind: the output stays as the caller set it, and the query succeeds.
  io = 0;
  EXPECT_EQ(kvx::QueryIoBase(s, "Config Manager\\Enum\\C29A0001", io), 1);
  EXPECT_EQ(io, 0u);
}

TEST_F(Detect1Test, DamagedResourceListsYieldNothing) {
  Alloc longRecord;
  longRecord.Irq(3);
  longRecord.bytes[8] = 0xF0;  // the first record claims 240 bytes
  Alloc shortIrq;
  shortIrq.Record(4, {0, 0, 6, 0});  // an IRQ descriptor cut in half
  // Records that claim less than their head and descriptor, so the next starts inside them.
  Alloc overlapping;
  overlapping.Irq(3).Irq(3);
  overlapping.bytes[8] = 12;
  Alloc tiny;
  tiny.Record(9, {0, 0, 0, 0}).Irq(3);
  tiny.bytes[8] = 4;
  std::string reg = Device("D0", "ISAPNP\\A\\0", "hex:00,00,00,00,00,00,00,00,00,00,00,00") +
                    Device("D1", "ISAPNP\\B\\0", "hex:01,02,03") +
                    Device("D2", "ISAPNP\\C\\0", longRecord.Hex(false)) +
                    Device("D3", "ISAPNP\\D\\0", shortIrq.Hex(false)) +
                    Device("D4", "ISAPNP\\E\\0", "hex:00,00,00,00,00,00,00,00,10,00,00,00") +
                    Device("D5", "ISAPNP\\F\\0", Alloc().Irq(11).Hex(false)) +
                    Device("D7", "ISAPNP\\G\\0", "hex:00,00,00,00,00,00,00,00") +
                    Device("D8", "ISAPNP\\H\\0", overlapping.Hex()) +
                    Device("D9", "ISAPNP\\I\\0", tiny.Hex());
  platform::Station& s = Load(kWin95, reg, true);
  // A failing query must not touch its output; the check for 99 at the end covers all the calls
  // below.
  uint32_t irq = 99;
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D0", irq), 0);  // first length 0
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D1", irq), 0);
  EXPECT_TRUE(Logged("need to read 8 bytes but only 3 are available"));
  // This count runs from the start of the value: header 8, record head 8 and descriptor 8 need 24
  // bytes, but the value ends after 20.
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D3", irq), 0);
  EXPECT_TRUE(Logged("need to read 24 bytes but only 20 are available"));
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D4", irq), 0);
  EXPECT_TRUE(Logged("need to read 16 bytes but only 12 are available"));
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D7", irq), 0);  // header only
  EXPECT_TRUE(Logged("need to read 16 bytes but only 8 are available"));
  // This count stays within the record: head and descriptor need 16 bytes and the record claims
  // 12, although the value itself is long enough.
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D8", irq), 0);
  EXPECT_TRUE(Logged("need to read 16 bytes but only 12 are available"));
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D9", irq), 0);
  EXPECT_TRUE(Logged("need to read 8 bytes but only 4 are available"));
  // Records that run past the value, or a list without its end record, are damaged too.
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D2", irq), 0);
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D5", irq), 0);
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\missing", irq), 0);
  EXPECT_EQ(kvx::QueryIrq(s, "Config Manager\\Enum\\D6", irq), 0);
  EXPECT_TRUE(Hardware().irqs[6].holderDescription.empty());
  // The scan took no IRQ from a damaged list, not even one read before the damage.
  EXPECT_TRUE(Hardware().irqs[3].holderDescription.empty());
  EXPECT_TRUE(Hardware().irqs[11].holderDescription.empty());
  EXPECT_EQ(irq, 99u);
}

TEST_F(Detect1Test, WindowsNtScansNothing) {
  platform::Station& s =
      Load(kWinNT, Device("C0", "BIOS\\*PNP0501\\0C", Alloc().Irq(4).Hex(), "Port"));
  // The scan succeeds without listing anything, so a result of 1 does not mean that devices were
  // found.
  EXPECT_EQ(kvx::HardwareRegistryScan(s), 1);
  EXPECT_EQ(Hardware().IsWindowsNT, 1);
  EXPECT_EQ(Hardware().deviceCount, 0u);
  EXPECT_TRUE(Hardware().irqs[4].holderDescription.empty());
}

TEST_F(Detect1Test, ScanWithoutDeviceListFailsAndMoreThan128DevicesAreCut) {
  platform::Station& s = Load(kWin95, "");
  EXPECT_EQ(kvx::HardwareRegistryScan(s), 0);
  std::string reg;
  // The ids K1000 to K1129 have one width, so text order equals number order. Entry 127 then shows
  // that the first 128 devices are kept and the last two dropped.
  for (int i = 0; i < 130; ++i)
    reg += Device("K" + std::to_string(1000 + i), "BIOS\\*PNP0501\\" + std::to_string(i), "");
  Load(kWin95, reg);
  EXPECT_EQ(Hardware().deviceCount, 128u);
  EXPECT_EQ(Hardware().devices[127].enumKey, "Enum\\BIOS\\*PNP0501\\127");
}

}  // namespace
}  // namespace detect1_test
