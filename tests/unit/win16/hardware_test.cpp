// The 16-bit hardware parts where a golden run cannot reach: the rules behind the memory
// totals and the IRQ owners, the exact bounds of the ROM searches, the drive walks below
// DOS 4 (where the agent itself does not start) and the IDE polling limit.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "framework/inventory_file.h"
#include "win16/bios_system.h"
#include "win16/drives.h"
#include "win16/input_devices.h"
#include "win16/memory.h"
#include "win16_fixture.h"

namespace win16_test {
namespace {

using kvx::win16::kRomSize;

class HardwareTest : public Win16Fixture {};

TEST_F(HardwareTest, PhysicalMemoryRoundsUpToWholeMegabytes) {
  Ini("");
  kvx::win16::MemoryPart part(Load());
  const struct {
    uint32_t conventional, extended, umb, freeUmb, physical;
  } kCases[] = {
      {640, 2432, 0, 0, 3072},        // 3 MB
      {640, 2360, 0, 0, 3072},        // 3000 KB
      {640, 2432, 16, 0, 4096},       // a kilobyte more than 3 MB
      {640, 0, 96, 55, 640},          // no extended memory: the conventional size
      {500, 524, 0, 0, 2048},         // at least 2 MB
      {640, 62848, 0, 0, 63488},      // 62 MB
      {640, 63872, 0, 0, 64512},      // 63 MB
      {640, 63873, 0, 0, 0},          // a kilobyte more: 64 MB does not fit 16 bits
      {640, 65535, 96, 55, 0},        // more than 64 MB
      {640, 7168, 96, 55, 8192},      // free upper memory counts twice, as it does
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extended);
    part.totalConventionalKb = c.conventional;
    part.totalExtendedKb = c.extended;
    part.totalUmbKb = static_cast<uint16_t>(c.umb);
    part.freeUmbKb = static_cast<uint16_t>(c.freeUmb);
    part.TotalPhysical();
    EXPECT_EQ(part.totalPhysicalKb, c.physical);
  }
}

// A chain with a program named UMB..., a block owned by another block's owner ("Used by"),
// one owned through a "Used" block ("Primary UMB"), an environment whose block is free.
TEST_F(HardwareTest, BlockNamesUsagesAndIrqOwners) {
  Ini("[dos]\npsp=0408\n"
      "[mcb]\n"
      "0253=00C0,dos,SD\n"
      "0314=0020,0336,COMMAND\n"
      "0335=00B0,self,COMMAND,env=0315\n"
      "03E6=0020,free,\n"
      "0407=7000,self,WIN,env=03E7,pool\n"
      "7408=2BF6,free,\n"
      "9FFF=2800,dos,SC\n"
      "C800=0200,self,UMBPROG\n"
      "CA01=0100,CB03,\n"
      "CB02=0100,0336,\n"
      "CC03=23FC,free,\n");
  platform::Station& s = Load();
  kvx::win16::MemoryPart part(s);
  ASSERT_EQ(part.GetFreeConventional(), 1);
  part.ClassifyBlocks(0x0408);
  std::vector<std::string> names, usages;
  for (const auto& b : part.blocks) {
    names.push_back(b.name);
    usages.push_back(b.usage);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DOS", "Used by COMMAND", "COMMAND", "Free", "WIN", "Free", "DOS",
                                             "UMBPROG", "Primary UMB", "Used by COMMAND", "Free"}));
  // WIN's environment block is free, so it stays free.
  EXPECT_EQ(usages, (std::vector<std::string>{"Data", "Environment", "Program", "Free", "Program", "Free", "Data",
                                              "Program", "Primary UMB", "Data", "Free"}));
  // Free below A000h and the agent's own block; upper memory without the UMB... program.
  EXPECT_EQ(part.freeConventionalKb, (0x21u + 0x7001 + 0x2BF7) / 64);
  EXPECT_EQ(part.totalUmbKb, (0x101u + 0x101 + 0x23FD) / 64);
  EXPECT_EQ(part.freeUmbKb, 0x23FDu / 64);
  EXPECT_EQ(part.largestFreeUmbKb, 0x23FDu / 64);

  EXPECT_EQ(part.HandlerName(0xF000), "BIOS");
  EXPECT_EQ(part.HandlerName(0x0070), "DOS");
  EXPECT_EQ(part.HandlerName(0x03F0), "Free");
  EXPECT_EQ(part.HandlerName(0x0500), "WIN");
  EXPECT_EQ(part.HandlerName(0xC810), "UNKNOWN");  // the UMB... program is not looked at
  EXPECT_EQ(part.HandlerName(0xCA10), "UNKNOWN");  // nor the primary upper memory block
  EXPECT_EQ(part.HandlerName(0xCB10), "Used by COMMAND");
  EXPECT_EQ(part.HandlerName(0xF800), "UNKNOWN");  // past the last block
  const std::pair<const char*, const char*> kShown[] = {
      {"Used by COMMAND", "COMMAND"}, {"Used", ""}, {"Used by ", ""}, {"UsedX", ""}, {"BIOS", "BIOS"}};
  for (const auto& [name, shown] : kShown) EXPECT_EQ(kvx::win16::MemoryPart::ShownHandler(name), shown);
}

TEST_F(HardwareTest, AFailedRecordFailsTheMemoryWrite) {
  Ini("[faults]\nwrite_limit.C=200\n");
  platform::Station& s = Load();
  kvx::win16::MemoryPart part(s);
  ASSERT_EQ(part.Detect(), 1);
  kvx::InventoryFile file(s.files(), "C:\\HW.DAT");
  ASSERT_TRUE(file.Open());
  EXPECT_EQ(part.Write(file), 0);
}

std::vector<uint8_t> Rom(std::initializer_list<std::pair<size_t, const char*>> texts) {
  std::vector<uint8_t> rom(kRomSize, 0);
  for (const auto& [at, text] : texts) std::memcpy(rom.data() + at, text, std::strlen(text));
  return rom;
}

std::string Manufacturer(const std::vector<uint8_t>& rom) {
  return kvx::win16::FindRomManufacturer(std::span<const uint8_t, kRomSize>(rom.data(), kRomSize));
}
std::string Maker(const std::vector<uint8_t>& rom) {
  return kvx::win16::FindMakerName(std::span<const uint8_t, kRomSize>(rom.data(), kRomSize));
}

TEST_F(HardwareTest, RomSearchesKeepToTheirOffsets) {
  Ini("");
  Load();
  // A name is found at every offset below FFFFh minus its length: its last byte at FFFDh.
  EXPECT_EQ(Manufacturer(Rom({{0xFFF9, "Award"}})), "Award");
  EXPECT_EQ(Manufacturer(Rom({{0xFFFA, "Award"}})), "UNKNOWN");
  EXPECT_EQ(Manufacturer(Rom({{0x0000, "aWARD"}})), "Award");
  EXPECT_EQ(Manufacturer(Rom({{0x0000, "award"}, {0x8000, "phoenix"}})), "Phoenix");
  // "AMI " needs its blank; the table's text is what is kept.
  EXPECT_EQ(Manufacturer(Rom({{0x100, "AMIBIOS"}})), "UNKNOWN");
  EXPECT_EQ(Manufacturer(Rom({{0x100, "ami bios"}})), "AMI ");

  // The maker names start inside a range, exactly as written; they may run past its end.
  EXPECT_EQ(Maker(Rom({{0x00FE, "Zeos"}})), "Zeos");
  EXPECT_EQ(Maker(Rom({{0x00FF, "Zeos"}})), "");
  EXPECT_EQ(Maker(Rom({{0xA14E, "Northgate"}})), "Northgate");
  EXPECT_EQ(Maker(Rom({{0xE37E, "zeos"}})), "");
  EXPECT_EQ(Maker(Rom({{0xE000, "Zeos"}, {0x0000, "Acer"}})), "Acer");   // the earlier name
  EXPECT_EQ(Maker(Rom({{0x0000, "Zeos"}, {0xE000, "Acer"}})), "Acer");   // wherever it is
  EXPECT_EQ(Maker(Rom({{0x1000, "Dell"}})), "");                          // "Dell " has a blank
}

TEST_F(HardwareTest, DrivesBelowDos4) {
  for (const char* version : {"2.11", "3.00", "3.30"}) {
    SCOPED_TRACE(version);
    Ini("A=removable\n[dos]\nversion=" + std::string(version) + "\n[disks]\n00=4\n80=820,6,17\n");
    kvx::win16::DrivesPart part(Load());
    ASSERT_EQ(part.Detect(), 1);
    std::vector<std::string> logical;
    for (const auto& d : part.logical) logical.push_back(std::string(1, d.letter) + " " + d.description);
    if (std::string(version) == "2.11")
      EXPECT_TRUE(logical.empty());
    else
      EXPECT_EQ(logical, (std::vector<std::string>{"A Floppy 1.44 MB, 3.5\"", "C Fixed Disk Drive"}));
    ASSERT_EQ(part.physical.size(), 2u);
    EXPECT_EQ(part.physical[1].cylinders, 820);
    EXPECT_EQ(part.physical[1].heads, 6);
  }
}

// The station's Windows calls, with the interrupts noted by number and AX: those the program
// issues itself and those it has the DPMI host run in real mode.
class InterruptsWin16 : public ForwardingWin16 {
 public:
  using ForwardingWin16::ForwardingWin16;
  bool SimulateRealModeInterrupt(uint8_t n, platform::dos::RegisterBlock& r) override {
    simulated.emplace_back(n, r.ax());
    return ForwardingWin16::SimulateRealModeInterrupt(n, r);
  }
  void Interrupt(uint8_t n, platform::dos::RegisterBlock& r) override {
    issued.emplace_back(n, r.ax());
    ForwardingWin16::Interrupt(n, r);
  }
  std::vector<std::pair<uint8_t, uint16_t>> simulated, issued;
};

class InterruptsStation : public ForwardingStation {
 public:
  explicit InterruptsStation(platform::Station& base) : ForwardingStation(base), win16_(*base.win16()) {}
  platform::Win16* win16() override { return &win16_; }
  InterruptsWin16 win16_;
};

// The compressors are asked by the program's own interrupts, not through the DPMI host.
TEST_F(HardwareTest, TheCompressorQueriesAreTheProgramsOwnInterrupts) {
  Ini("D=fixed\n[cds]\nC.doublespace=D\n");
  InterruptsStation station(Load());
  kvx::win16::DrivesPart part(station);
  ASSERT_EQ(part.Detect(), 1);
  ASSERT_FALSE(part.logical.empty());
  EXPECT_EQ(part.logical[0].description, "Compressed Drive: DoubleSpace - Host Drive D:");
  const std::pair<uint8_t, uint16_t> kDoubleSpace{0x2F, 0x4A11};
  auto count = [](const auto& calls, std::pair<uint8_t, uint16_t> call) {
    return std::count(calls.begin(), calls.end(), call);
  };
  EXPECT_EQ(count(station.win16_.issued, kDoubleSpace), 2);  // C: and D:
  EXPECT_EQ(count(station.win16_.simulated, kDoubleSpace), 0);
  EXPECT_EQ(count(station.win16_.issued, std::pair<uint8_t, uint16_t>{0x25, 0xCDCD}), 1);  // the Stacker probe, once
}

// The station's ports with the status reads counted.
class CountingPorts : public platform::Ports {
 public:
  explicit CountingPorts(platform::Ports& base) : base_(base) {}
  uint8_t In(uint16_t port) override {
    if (port == 0x1F7) ++statusReads;
    return base_.In(port);
  }
  uint16_t InWord(uint16_t port) override { return base_.InWord(port); }
  void Out(uint16_t port, uint8_t value) override { base_.Out(port, value); }
  long statusReads = 0;

 private:
  platform::Ports& base_;
};

class PortsStation : public ForwardingStation {
 public:
  explicit PortsStation(platform::Station& base) : ForwardingStation(base), ports_(base.ports()) {}
  platform::Ports& ports() override { return ports_; }
  CountingPorts ports_;
};

TEST_F(HardwareTest, IdePollingEndsAfter999999StatusReads) {
  const struct {
    const char* disks;
    long reads;
    bool serial;
  } kCases[] = {
      {"ide=no\n", 999999, false},                       // the bus floats: never ready
      {"ide_busy=999998\n", 999999 + 1, true},           // ready on the last read, then data
      {"ide_busy=999999\n", 999999, false},              // one read too late
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.disks);
    Ini("[windows]\nmode=standard\n[disks]\n80=820,6,17\n80.serial=S1\n" + std::string(c.disks));
    PortsStation station(Load());
    kvx::win16::DrivesPart part(station);
    std::string serial;
    EXPECT_EQ(part.IdeIdentify(0, serial), c.serial);
    if (c.serial) {
      EXPECT_GE(station.ports_.statusReads, c.reads);
      EXPECT_EQ(serial.substr(0, 2), "S1");
    } else {
      EXPECT_EQ(station.ports_.statusReads, c.reads);
    }
  }
}

TEST_F(HardwareTest, SmallTables) {
  const std::pair<uint8_t, uint8_t> kIrqs[] = {{0, 12}, {1, 255}, {2, 2}, {15, 15}, {16, 255}, {255, 255}};
  for (const auto& [cl, irq] : kIrqs) EXPECT_EQ(kvx::win16::MouseIrq(cl), irq) << int{cl};
  EXPECT_STREQ(kvx::win16::FloppyDescription(0), "Floppy Unknown (CMOS Not Present)");
  EXPECT_STREQ(kvx::win16::FloppyDescription(5), "Floppy 2.88 MB, 3.5\"");
  EXPECT_STREQ(kvx::win16::FloppyDescription(6), "Floppy Unspecified");
  EXPECT_EQ(kvx::win16::ProcessorClass(0x8004), 99);
  EXPECT_EQ(kvx::win16::ProcessorClass(7), 99);
}

}  // namespace
}  // namespace win16_test
