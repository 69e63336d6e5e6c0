// The DOS machine of a Windows 3.1 station: the builder's layout and its refusals, selectors
// and DOS memory, the interrupt handlers' answers, the IDE controller, a memory image.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/dos/builder.h"
#include "platform/dos/machine.h"
#include "platform/station/sim_core.h"
#include "station_fixture.h"

namespace {

using platform::dos::FarPointer;
using platform::dos::Machine;
using platform::dos::RegisterBlock;

// Reads give 0 and writes are dropped, so any other value a test reads from a port comes from the
// Machine itself.
class NoCmos : public platform::Ports {
 public:
  uint8_t In(uint16_t) override { return 0; }
  void Out(uint16_t, uint8_t) override {}
};

// Other tests depend on this text: its line count sets the line numbers in the refusal table, C:
// has 10485760 bytes with half of them free, and F: is the server share that the current directory
// structure must show.
const char kBase[] =
    "[station]\nplatform=win31\nprogram=C:\\KESTA16.EXE\nwindows=C:\\WINDOWS\n"
    "[drives]\nC=fixed\nF=remote\nC.total=10485760\nC.free=5242880\n"
    "[network]\nresource.F=\\\\FS1\\SYS\n";

// A machine laid out from station.ini text (kBase and `extra`); null with `error`.
struct Built {
  // Machine is given cmos and files when it is built, so both are declared before it and outlive
  // it.
  platform::IniFile ini;
  std::unique_ptr<platform::Files> files;
  NoCmos cmos;
  std::unique_ptr<Machine> machine;
  std::string error;

  // Each step runs only if the one before succeeded. A failure returns early with machine null and
  // the reason in error, so tests check machine before they use it.
  explicit Built(const std::string& extra, const platform::Bytes* image = nullptr) {
    if (!platform::ParseIni(kBase + extra, "/station/station.ini", ini, error)) return;
    // No such folder exists, so what the machine knows of the drives comes from the ini text.
    files = platform::MakeSimFiles(ini, "/nonexistent", error);
    if (!files) return;
    // The array is indexed by drive letter, A being 0, and has to agree with [drives] in kBase;
    // the letters not set stay 0.
    std::array<uint32_t, 26> kinds{};
    kinds['C' - 'A'] = platform::DRIVE_FIXED;
    kinds['F' - 'A'] = platform::DRIVE_REMOTE;
    platform::dos::MachineFacts facts;
    if (!platform::dos::ReadMachineFacts(ini, kinds, image != nullptr, facts, error)) return;
    machine = std::make_unique<Machine>(facts, cmos, *files);
    if (image) {
      // An image is the finished memory. BuildMemory is skipped, as its structures would overwrite
      // the image.
      platform::dos::LoadMemoryImage(*machine, *image);
      return;
    }
    // The builder gets a reader that finds no file, so a description under test can't draw on file
    // contents. The two environment strings are the ones that the layout test looks for in the
    // program's environment block.
    auto reader = [](const std::string&, platform::Bytes&) { return false; };
    if (!platform::dos::BuildMemory(*machine, ini, {"PATH=C:\\DOS", "TEMP=C:\\TEMP"}, reader, error))
      machine.reset();
  }
  // Fills a fresh register block through set, runs the interrupt and returns the block with the
  // answer. Memory changes stay in the machine, so later calls on the same Built see them.
  RegisterBlock Call(uint8_t number, const std::function<void(RegisterBlock&)>& set) {
    RegisterBlock r;
    set(r);
    machine->RealModeInterrupt(number, r);
    return r;
  }
  // Returns exactly n bytes, NULs included, so expected strings need an explicit length where they
  // contain a NUL. The address is linear: segment times 16 plus offset.
  std::string Text(uint32_t linear, size_t n) {
    std::string s(n, '\0');
    machine->ReadLinear(linear, s.data(), n);
    return s;
  }
};

TEST(DosBuilder, RefusesADescriptionThatDoesNotLayOut) {
  // kBase has 11 lines, so the first extra line is line 12.
  const struct {
    // A block takes its size plus one paragraph for its header. 0253 with 00C0 paragraphs puts the
    // next block at 0253 + 00C0 + 1 = 0314: 0300 overlaps, 0320 leaves a gap, and 0314 is right
    // but FFF0 paragraphs run out of memory. Device headers take 18 bytes, so CON at 0023 reaches
    // to 0034 and collides with AUX at 0030.
    const char* extra;
    const char* error;
  } kCases[] = {
      {"[mcb]\n0253=00C0,dos,SD\n0300=0010,free,\n", "station.ini:14: this block overlaps the one before"},
      {"[mcb]\n0253=00C0,dos,SD\n0320=0010,free,\n", "station.ini:14: this block does not follow"},
      {"[mcb]\n0253=00C0,dos,SD\n0314=FFF0,free,\n", "station.ini:14: the chain leaves memory"},
      {"[mcb]\n0100=0010,free,\n", "station.ini:13: the first memory block overlaps DOS's tables"},
      {"[mcb]\n0253=00C0,someone,SD\n", "station.ini:13: the owner is free, dos, self or a segment"},
      {"[mcb]\n0253=0010,self,PROG,env=1234\n", "station.ini:13: env=1234 names no memory block"},
      {"[mcb]\n0253=0008,self,PROG\n", "station.ini:13: a program's block holds at least"},
      {"[mcb]\n0253=0010,free,TOOLONGNAME\n", "station.ini:13: a block's name holds at most 8"},
      {"[vectors]\n1C=FFFF:0020\n", "station.ini:13: the vector points outside"},
      {"[devices]\n0253:0008=X$,8000,0,0\n", "station.ini:13: device X$ at 0253:0008 overlaps the header"},
      {"[devices]\n0070:0023=CON,8013,0,0\n0070:0030=AUX,8000,0,0\n", "station.ini:14: device AUX at 0070:0030 overlaps device CON"},
      {"[devices]\n0070:0023=3,0842,0,0\n0080:0000=0,0842,0,0\n", "station.ini:14: a block device gives its number of units"},
      {"[devices]\nFFFF:FFF8=FAR$,8000,0,0\n", "station.ini:13: device FAR$ at FFFF:FFF8 leaves the first megabyte"},
      {"[dos]\nlist_of_lists=0000:0026\n", "station.ini:13: the list of lists lies above the BIOS data area"},
      {"[dos]\nversion=six\n", "station.ini:13: [dos] version: expected a version"},
      {"[bios]\nmodel=0xFC\ntext.FFF0=TOO LONG FOR THE ROM\n", "station.ini:14: [bios] text.FFF0: expected text.OFFSET"},
      {"[disks]\n80=2000,16,80\n", "station.ini:13: [disks] 80: expected cylinders"},
      {"[cds]\nG=subst+wobbly\n", "station.ini:13: [cds] G: expected flags"},
  };
  for (const auto& c : kCases) {
    Built b(c.extra);
    EXPECT_EQ(b.machine, nullptr) << c.extra;
    // The expected text is only the start of the message, so the table can cut the long ones
    // short.
    EXPECT_EQ(b.error.rfind(c.error, 0), 0u) << c.extra << "\n" << b.error;
  }
}

TEST(DosBuilder, LaysOutTheDescribedStructures) {
  // The chain adds up without gaps: 0253+40+1 = 0294, 0294+10+1 = 02A5, 02A5+A0+1 = 0346, and
  // 0346+9CB9+1 = A000, the end of conventional memory. Changing one size means moving all blocks
  // after it.
  Built b(
      "[dos]\nversion=6.22\nlastdrive=G\n"
      "[cds]\nG=physical+subst,C:\\TOOLS\n"
      "[mcb]\n0253=0040,dos,SD\n0294=0010,0000,\n02A5=00A0,self,APP,env=0295\n0346=9CB9,free,\n"
      "[devices]\n0254:0000=EMMXXXX0,C000,0012,001D\n0070:0023=CON,8013,06A7,06B2\n"
      "[vectors]\n67=0254:0040\n"
      "[bios]\nmodel=0xF8\nsubmodel=0x0B\nfeatures=0x02\ndate=06/15/96\ntext.E076=DELL\n"
      "[bda]\ncom=03F8,02F8\nlpt=0378\n");
  ASSERT_NE(b.machine, nullptr) << b.error;
  Machine& m = *b.machine;
  // The list of lists, the first block's segment just before it.
  RegisterBlock lol = b.Call(0x21, [](RegisterBlock& r) { r.ah(0x52); });
  // The text names no address for the list of lists, so this is the default; the fixed 0116 in the
  // checks below depends on it.
  EXPECT_EQ(lol.es(), 0x0116);
  EXPECT_EQ(lol.bx(), 0x0026);
  EXPECT_EQ(m.ReadWord(0x0116, 0x0024), 0x0253);
  EXPECT_EQ(m.ReadByte(0x0116, 0x0026 + 0x21), 7);  // LASTDRIVE=G
  // The chain: types, owners, sizes, the program's segment prefix and environment.
  EXPECT_EQ(m.ReadByte(0x0253, 0), 'M');
  EXPECT_EQ(m.ReadWord(0x0253, 1), 0x0008);
  EXPECT_EQ(m.ReadByte(0x0346, 0), 'Z');
  // A block marked self is owned by its own program, whose prefix begins one paragraph after the
  // header: 02A5 + 1 = 02A6.
  EXPECT_EQ(m.ReadWord(0x02A5, 1), 0x02A6);
  EXPECT_EQ(b.Text(0x02A5 * 16 + 8, 3), "APP");
  // The prefix starts with the bytes CD 20, an INT 20h instruction, which read as a little-endian
  // word give 20CD.
  EXPECT_EQ(m.ReadWord(0x02A6, 0), 0x20CD);
  EXPECT_EQ(m.ReadWord(0x02A6, 0x2C), 0x0295);
  // After the last string come an empty one and a word holding 1. The literal spells 27 bytes, and
  // the 28th is its own closing NUL, used here as the high byte of that word.
  EXPECT_EQ(b.Text(0x0295 * 16, 28), std::string("PATH=C:\\DOS\0TEMP=C:\\TEMP\0\0\x01", 28));
  EXPECT_EQ(m.CurrentPsp(), 0x02A6);
  // NUL, then the devices in their order, then the end of the chain.
  const uint16_t nul = 0x0026 + 0x22;
  EXPECT_EQ(b.Text(0x1160 + nul + 10, 8), "NUL     ");
  // Each device header begins with a far pointer to the next, segment in the high word. The walk
  // goes from NUL to 0254:0000, then to 0070:0023, where FFFFFFFF ends it.
  EXPECT_EQ(m.ReadDword(0x0116, nul), 0x02540000u);
  EXPECT_EQ(b.Text(0x2540 + 10, 8), "EMMXXXX0");
  EXPECT_EQ(m.ReadDword(0x0254, 0), 0x00700023u);
  EXPECT_EQ(m.ReadDword(0x0070, 0x0023), 0xFFFFFFFFu);
  // The current directory structure: C: physical, F: the server's, G: substituted.
  const uint32_t cds = m.ReadWord(0x0116, 0x0026 + 0x18) * 16 + m.ReadWord(0x0116, 0x0026 + 0x16);
  uint8_t flags[2];
  m.ReadLinear(cds + 2 * 88 + 0x43, flags, 2);
  EXPECT_EQ(flags[0] | flags[1] << 8, 0x4000);
  m.ReadLinear(cds + 5 * 88 + 0x43, flags, 2);
  EXPECT_EQ(flags[0] | flags[1] << 8, 0x8000);
  EXPECT_EQ(b.Text(cds + 5 * 88, 10), std::string("\\\\FS1\\SYS\0", 10));
  m.ReadLinear(cds + 6 * 88 + 0x43, flags, 2);
  // 5000h is physical (4000h) and substituted (1000h) together.
  EXPECT_EQ(flags[0] | flags[1] << 8, 0x5000);
  // Vectors, the ROM, the BIOS data area.
  EXPECT_EQ(m.ReadDword(0, 0x67 * 4), 0x02540040u);
  // The text sets only vector 67; this one shows the default that the others get, a handler in the
  // ROM segment.
  EXPECT_EQ(m.ReadDword(0, 0x08 * 4), 0xF000FF53u);
  // The ROM segment is F000, so the date at offset FFF5 is linear FFFF5, and text.E076 lands at
  // FE076.
  EXPECT_EQ(b.Text(0xFFFF5, 8), "06/15/96");
  EXPECT_EQ(b.Text(0xFE076, 4), "DELL");
  RegisterBlock table = b.Call(0x15, [](RegisterBlock& r) { r.ah(0xC0); });
  EXPECT_FALSE(table.carry());
  // INT 15h, AH=C0h, returns the table's address in ES:BX. The model is at offset 2 and the first
  // feature byte at 5, after a length word, the submodel and the revision.
  EXPECT_EQ(m.ReadByte(table.es(), static_cast<uint16_t>(table.bx() + 2)), 0xF8);
  EXPECT_EQ(m.ReadByte(table.es(), static_cast<uint16_t>(table.bx() + 5)), 0x02);
  EXPECT_EQ(m.ReadWord(0x40, 0), 0x03F8);
  EXPECT_EQ(m.ReadWord(0x40, 2), 0x02F8);
  EXPECT_EQ(m.ReadWord(0x40, 8), 0x0378);
  // The size is in KB: 640 KB is A0000h bytes, the same end as that of the block chain.
  EXPECT_EQ(m.ReadWord(0x40, 0x13), 640);
}

TEST(DosBuilder, GivesAStationWithoutAChainTheDefaultOne) {
  Built b("");
  ASSERT_NE(b.machine, nullptr) << b.error;
  Machine& m = *b.machine;
  // Walk it: every block follows the one before, the last one is 'Z' and ends at A000h.
  uint16_t seg = m.ReadWord(0x0116, 0x0024);
  int blocks = 0;
  // The limit of 20 ends the loop even if a broken chain never reaches a 'Z'.
  while (m.ReadByte(seg, 0) == 'M' && blocks < 20) {
    seg = static_cast<uint16_t>(seg + m.ReadWord(seg, 3) + 1);
    ++blocks;
  }
  EXPECT_EQ(m.ReadByte(seg, 0), 'Z');
  EXPECT_EQ(seg + m.ReadWord(seg, 3) + 1, 0xA000);
  // Only the 'M' blocks are counted, so the default chain has six blocks with the final 'Z'.
  EXPECT_EQ(blocks, 5);
  // Windows' block is the DOS memory pool.
  EXPECT_NE(m.GlobalDosAlloc(100), 0u);
}

TEST(DosMachine, SelectorsNeverReadBeyondWhatTheyMap) {
  Built b("");
  ASSERT_NE(b.machine, nullptr) << b.error;
  Machine& m = *b.machine;
  uint8_t buf[8] = {};
  // FFFF8h + 8 is 100000h, exactly the end of the first megabyte, so all 8 bytes can be read but a
  // read of 8 from offset 1 can't.
  const uint16_t s = m.AllocSelector(0xFFFF8, 8);
  ASSERT_NE(s, 0);
  EXPECT_TRUE(m.ReadSelector(s, 0, buf, 8));
  EXPECT_FALSE(m.ReadSelector(s, 1, buf, 8));   // past the limit
  // Even a read of no bytes is refused when its offset lies beyond the selector's 8 bytes.
  EXPECT_FALSE(m.ReadSelector(s, 9, buf, 0));
  const uint16_t past = m.AllocSelector(0xFFFFC, 8);  // the last 4 bytes are not memory
  EXPECT_FALSE(m.ReadSelector(past, 0, buf, 8));
  EXPECT_TRUE(m.ReadSelector(past, 0, buf, 4));
  EXPECT_TRUE(m.FreeSelector(s));
  EXPECT_FALSE(m.ReadSelector(s, 0, buf, 1));
  const uint16_t heap = m.GlobalAlloc(16);
  // The block has 16 bytes: 12 + 4 just fits, while 13 + 4 would end at 17, and the write is
  // refused as a whole.
  EXPECT_TRUE(m.WriteSelector(heap, 12, "abcd", 4));
  EXPECT_FALSE(m.WriteSelector(heap, 13, "abcd", 4));
}

TEST(DosMachine, DosMemoryBlocksComeFromThePoolAndAreFreedForReuse) {
  // The pool is 4 paragraphs, 64 bytes, from 9000. Requests are rounded up to whole paragraphs: 32
  // bytes take two, 20 bytes also take two from 9002, and nothing is left for a single byte.
  Built b("[dos]\ndos_pool=9000:0004\n[mcb]\n0253=9DAB,free,\n");
  ASSERT_NE(b.machine, nullptr) << b.error;
  Machine& m = *b.machine;
  const uint32_t first = m.GlobalDosAlloc(32);
  const uint32_t second = m.GlobalDosAlloc(20);
  // The result holds the segment in its high word and the selector in its low word; writing and
  // freeing take the selector.
  EXPECT_EQ(first >> 16, 0x9000u);
  EXPECT_EQ(second >> 16, 0x9002u);
  EXPECT_EQ(m.GlobalDosAlloc(1), 0u);  // the pool is full
  // The selector and the segment reach the same bytes.
  ASSERT_TRUE(m.WriteSelector(static_cast<uint16_t>(second), 0, "DOS", 3));
  EXPECT_EQ(b.Text(0x90020, 3), "DOS");
  EXPECT_EQ(m.GlobalDosFree(static_cast<uint16_t>(first)), 0);
  // 30 bytes need two paragraphs, which is just the gap that the freed block left.
  EXPECT_EQ(m.GlobalDosAlloc(30) >> 16, 0x9000u);
}

TEST(DosMachine, InterruptsAnswerFromTheFactsOrAsWithoutADriver) {
  using Set = std::function<void(RegisterBlock&)>;
  using Check = std::function<void(const RegisterBlock&)>;
  // Each row gives ini text, an interrupt number, the registers to set and a check of the answer.
  // Where a driver is absent, as with the IPX, mouse, expanded memory and VESA rows, the request
  // register must come back unchanged; callers detect the driver that way. The DOS version comes
  // back with the major number in AL and the minor in AH, so 6.22 is 22 << 8 | 6.
  const struct {
    const char* name;
    const char* extra;
    uint8_t number;
    Set set;
    Check check;
  } kCases[] = {
      {"DOS version and OEM", "[dos]\nversion=6.22\noem=255\n", 0x21, [](RegisterBlock& r) { r.ah(0x30); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 22 << 8 | 6); EXPECT_EQ(r.bh(), 255); }},
      {"version flag of DOS in the HMA", "[dos]\nversion=6.22\nhigh=yes\n", 0x21,
       [](RegisterBlock& r) { r.ax(0x3001); }, [](const RegisterBlock& r) { EXPECT_EQ(r.bh(), 0x10); }},
      {"true version with DOS high", "[dos]\ntrue_version=5.50\nhigh=yes\n", 0x21,
       [](RegisterBlock& r) { r.ax(0x3306); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.bx(), 50 << 8 | 5); EXPECT_EQ(r.dh(), 0x10); }},
      {"no true version below DOS 5", "[dos]\nversion=4.01\n", 0x21, [](RegisterBlock& r) { r.ax(0x3306); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.al(), 0xFF); EXPECT_EQ(r.bx(), 0); }},
      {"boot drive", "[dos]\nboot=C\n", 0x21, [](RegisterBlock& r) { r.ax(0x3305); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.dl(), 3); }},
      {"no boot drive below DOS 4", "[dos]\nversion=3.30\nboot=C\n", 0x21,
       [](RegisterBlock& r) { r.ax(0x3305); }, [](const RegisterBlock& r) { EXPECT_EQ(r.dl(), 0); }},
      {"DR-DOS version code", "[dos]\ndrdos=0x1072\n", 0x21, [](RegisterBlock& r) { r.ax(0x4452); r.carry(true); },
       [](const RegisterBlock& r) { EXPECT_FALSE(r.carry()); EXPECT_EQ(r.ax(), 0x1072); }},
      {"not DR-DOS", "", 0x21, [](RegisterBlock& r) { r.ax(0x4451); },
       [](const RegisterBlock& r) { EXPECT_TRUE(r.carry()); }},
      {"free space of C:", "", 0x21, [](RegisterBlock& r) { r.ah(0x36); r.dl(3); },
       [](const RegisterBlock& r) {
         // AX is sectors per cluster, CX bytes per sector, DX all clusters and BX the free ones.
         // Only the products are checked, so the cluster size may change as long as both totals
         // stay exact.
         EXPECT_EQ(static_cast<uint32_t>(r.ax()) * r.cx() * r.dx(), 10485760u);
         EXPECT_EQ(static_cast<uint32_t>(r.ax()) * r.cx() * r.bx(), 5242880u);
       }},
      {"no free space of a network drive", "", 0x21, [](RegisterBlock& r) { r.ah(0x36); r.dl(6); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 0xFFFF); }},
      {"Windows enhanced mode", "[windows]\nversion=3.10\n", 0x2F, [](RegisterBlock& r) { r.ax(0x1600); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 10 << 8 | 3); }},
      {"Windows/386 2.x", "[windows]\nmode=old\n", 0x2F, [](RegisterBlock& r) { r.ax(0x1600); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.al(), 0xFF); }},
      {"standard mode", "[windows]\nmode=standard\n", 0x2F, [](RegisterBlock& r) { r.ax(0x1600); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.al(), 0); }},
      {"IPX", "[netware]\n", 0x2F, [](RegisterBlock& r) { r.ax(0x7A00); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.al(), 0xFF); }},
      {"no IPX", "", 0x2F, [](RegisterBlock& r) { r.ax(0x7A00); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 0x7A00); }},
      {"hard disk geometry", "[disks]\n80=1500,16,63\n81=100,2,17\n", 0x13,
       [](RegisterBlock& r) { r.ah(0x08); r.dl(0x80); },
       [](const RegisterBlock& r) {
         EXPECT_FALSE(r.carry());
         // The highest cylinder number is split over three registers. For 1500 cylinders it is
         // 1499 = 219 + 256 + 1024: CH holds 219, the top bits of CL give 1 for the 256, and the
         // top bits of DH give 1 for the 1024. Adding 1 turns the highest number into a count.
         const int cylinders = r.ch() + ((r.cl() >> 6) << 8) + ((r.dh() >> 6) << 10) + 1;
         EXPECT_EQ(cylinders, 1500);
         EXPECT_EQ(r.cl() & 0x3F, 63);
         // Heads are also given as the highest number, sectors as a count from 1. DL is the number
         // of hard disks, two in this row.
         EXPECT_EQ((r.dh() & 0x3F) + 1, 16);
         EXPECT_EQ(r.dl(), 2);
       }},
      {"floppy type", "[disks]\n00=4\n", 0x13, [](RegisterBlock& r) { r.ah(0x08); r.dl(0); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.bl(), 4); EXPECT_EQ(r.cl(), 18); EXPECT_EQ(r.dl(), 1); }},
      {"hard disk present", "[disks]\n80=1500,16,63\n", 0x13, [](RegisterBlock& r) { r.ah(0x15); r.dl(0x80); },
       [](const RegisterBlock& r) { EXPECT_FALSE(r.carry()); EXPECT_EQ(r.ah(), 3); }},
      {"no hard disk", "", 0x13, [](RegisterBlock& r) { r.ah(0x15); r.dl(0x80); },
       [](const RegisterBlock& r) { EXPECT_FALSE(r.carry()); EXPECT_EQ(r.ah(), 0); }},
      {"no disk extensions", "[disks]\n80=1500,16,63\n", 0x13,
       [](RegisterBlock& r) { r.ah(0x41); r.bx(0x55AA); r.dl(0x80); },
       [](const RegisterBlock& r) { EXPECT_TRUE(r.carry()); }},
      {"no configuration table", "", 0x15, [](RegisterBlock& r) { r.ah(0xC0); },
       [](const RegisterBlock& r) { EXPECT_TRUE(r.carry()); EXPECT_EQ(r.ah(), 0x86); }},
      {"memory above 1 MB", "[bios]\ne801=0x3C00,0x0010,0x3C00,0x0010\n", 0x15,
       [](RegisterBlock& r) { r.ax(0xE801); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.cx(), 0x3C00); EXPECT_EQ(r.dx(), 0x0010); }},
      {"PCI BIOS", "[bios]\npci=yes\n", 0x1A, [](RegisterBlock& r) { r.ax(0xB101); },
       [](const RegisterBlock& r) { EXPECT_FALSE(r.carry()); EXPECT_EQ(r.dl(), 'P'); EXPECT_EQ(r.dh(), 'C'); }},
      {"mouse reset", "[mouse]\nbuttons=0xFFFF\n", 0x33, [](RegisterBlock& r) { r.ax(0x0021); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 0xFFFF); EXPECT_EQ(r.bx(), 0xFFFF); }},
      {"no mouse driver", "", 0x33, [](RegisterBlock& r) { r.ax(0x0021); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 0x0021); }},
      {"mouse version and IRQ", "[mouse]\nversion=8.20\ntype=4\nirq=0\n", 0x33,
       [](RegisterBlock& r) { r.ax(0x0024); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.bx(), 0x0820); EXPECT_EQ(r.cx(), 0x0400); }},
      {"EMS version", "[ems]\nversion=4.0\n", 0x67, [](RegisterBlock& r) { r.ah(0x46); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 0x0040); }},
      {"a manager that fails the version call", "[ems]\nversion_call=no\n", 0x67,
       [](RegisterBlock& r) { r.ah(0x46); }, [](const RegisterBlock& r) { EXPECT_NE(r.ah(), 0); }},
      {"no expanded memory manager", "", 0x67, [](RegisterBlock& r) { r.ah(0x46); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ah(), 0x46); }},
      {"CD-ROM drive check", "[cds]\nD=network+physical\nD.cdrom=yes\n", 0x2F,
       [](RegisterBlock& r) { r.ax(0x150B); r.cx(3); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.bx(), 0xADAD); EXPECT_NE(r.ax(), 0); }},
      {"DoubleSpace drive map", "[cds]\nH=physical\nH.doublespace=C\n", 0x2F,
       [](RegisterBlock& r) { r.ax(0x4A11); r.bx(1); r.dl(7); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 0); EXPECT_EQ(r.bl(), 0x82); }},
      {"EGA information", "[video]\nega_memory=2\n", 0x10, [](RegisterBlock& r) { r.ah(0x12); r.bl(0x10); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.bl(), 2); }},
      {"no VESA", "", 0x10, [](RegisterBlock& r) { r.ax(0x4F00); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 0x4F00); }},
      {"VESA current mode fails", "[video]\nvesa=2.0\n", 0x10, [](RegisterBlock& r) { r.ax(0x4F03); },
       [](const RegisterBlock& r) { EXPECT_EQ(r.ax(), 0x014F); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new machine for each row keeps registers, memory and drivers of one case out of the next.
    Built b(c.extra);
    ASSERT_NE(b.machine, nullptr) << b.error;
    c.check(b.Call(c.number, c.set));
  }
}

TEST(DosMachine, AnswersRequestsThatPointAtMemory) {
  // The buffers below lie between segments 9000 and 9410, inside the one large free block, so
  // writing to them doesn't damage the block chain or the DOS tables.
  Built b(
      "[dos]\ndos_pool=9000:0100\n"
      "[netbios]\nstatus=00A0C9123456 03 00 00 20\n"
      "[video]\nvesa=2.0\nvesa_memory=32\nvesa_oem=Tarrant VGA\n"
      "[disks]\n80=1024,16,63\n80.extensions=16450560,512\n"
      "[ndis]\nprotocol_ini=C:\\LANMAN.DOS\n"
      "[mcb]\n0253=9DAB,free,\n"
      "[devices]\n0254:0000=PROTMAN$,C000,0,0\n");
  ASSERT_NE(b.machine, nullptr) << b.error;
  Machine& m = *b.machine;
  // NetBIOS: the invalid command is answered as such; the adapter status fills the buffer.
  m.WriteByte(0x9000, 0, 0x7F);
  RegisterBlock r = b.Call(0x5C, [](RegisterBlock& x) { x.es(0x9000); x.bx(0); });
  EXPECT_EQ(m.ReadByte(0x9000, 1), 3);
  // B3h is adapter status, 33h, with the no-wait bit 80h. The request block holds the buffer's far
  // pointer at 4 and its length at 8; the completion code at 49 must be 0.
  m.WriteByte(0x9000, 0, 0xB3);
  m.WriteDword(0x9000, 4, 0x91000000);
  m.WriteWord(0x9000, 8, 348);
  b.Call(0x5C, [](RegisterBlock& x) { x.es(0x9000); x.bx(0); });
  EXPECT_EQ(m.ReadByte(0x9000, 49), 0);
  EXPECT_EQ(b.Text(0x91000, 10), std::string("\x00\xA0\xC9\x12\x34\x56\x03\x00\x00\x20", 10));
  // VESA: the information block with the OEM text it points at.
  r = b.Call(0x10, [](RegisterBlock& x) { x.ax(0x4F00); x.es(0x9200); x.di(0); });
  // 4Fh in AL says the function is supported and 0 in AH that it succeeded. The version 2.0 is
  // stored as 0200h.
  EXPECT_EQ(r.ax(), 0x004F);
  EXPECT_EQ(m.ReadWord(0x9200, 4), 0x0200);
  EXPECT_EQ(m.ReadWord(0x9200, 18), 32);
  // The OEM text isn't in the block itself: the doubleword at 6 is a far pointer, which has to be
  // turned into a linear address first.
  const FarPointer oem = FarPointer::FromDword(m.ReadDword(0x9200, 6));
  EXPECT_EQ(b.Text(oem.Linear(), 12), std::string("Tarrant VGA\0", 12));
  // Disk extensions: the 26-byte answer.
  m.WriteWord(0x9300, 0, 26);
  r = b.Call(0x13, [](RegisterBlock& x) { x.ah(0x48); x.dl(0x80); x.ds(0x9300); x.si(0); });
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(m.ReadDword(0x9300, 16), 16450560u);
  EXPECT_EQ(m.ReadWord(0x9300, 24), 512);
  // The protocol manager, opened by name through the device chain.
  const int handle = m.OpenDevice("protman$");
  ASSERT_GE(handle, 0);
  EXPECT_LT(m.OpenDevice("NOSUCH$"), 0);
  m.WriteWord(0x9400, 0, 5);           // opcode 5: PROTOCOL.INI's directory
  m.WriteDword(0x9400, 4, 0x94100000);  // into 9410:0000
  m.WriteWord(0x9400, 12, 260);
  // INT 21h, AX=4402h, passes the request block at DS:DX to the device behind the handle. CX is
  // the block's length, 14, which ends with the buffer size word at 12. The carry flag reports on
  // the DOS call, the word at 2 on the request itself.
  r = b.Call(0x21, [&](RegisterBlock& x) { x.ax(0x4402); x.bx(static_cast<uint16_t>(handle)); x.cx(14); x.ds(0x9400); x.dx(0); });
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(m.ReadWord(0x9400, 2), 0);
  EXPECT_EQ(b.Text(0x94100, 13), std::string("C:\\LANMAN.DOS", 13));
  EXPECT_TRUE(m.CloseHandle(handle));
}

TEST(DosMachine, TheIdeControllerIdentifiesItsDisksAfterItsStatusSequence) {
  Built b("[disks]\n80=989,12,35\n80.serial=WD-WM6530123456\n80.model=WDC AC2200F\nide_busy=3\n");
  ASSERT_NE(b.machine, nullptr) << b.error;
  Machine& m = *b.machine;
  // ide_busy=3 makes three status reads give busy, 80h, before the real state. Every read of port
  // 1F7h counts, so an added or dropped read shifts all later expectations.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.In(0x1F7), 0x80);
  EXPECT_EQ(m.In(0x1F7), 0x50);
  // A0h selects the first disk and ECh asks it to identify itself. After the busy reads the status
  // is 58h: ready, 50h, plus the data request bit 08h.
  m.Out(0x1F6, 0xA0);
  m.Out(0x1F7, 0xEC);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.In(0x1F7), 0x80);
  EXPECT_EQ(m.In(0x1F7), 0x58);
  std::string id;
  for (int i = 0; i < 256; ++i) {
    const uint16_t w = m.InWord(0x1F0);
    // Each word carries its first character in the high byte. Taking that byte first gives
    // readable text, with word n at index 2n: the serial number from word 10 at 20, the model from
    // word 27 at 54.
    id += static_cast<char>(w >> 8);
    id += static_cast<char>(w & 0xFF);
  }
  // The serial number has 15 characters and is padded with blanks to its field of 20.
  EXPECT_EQ(id.substr(20, 20), "WD-WM6530123456     ");
  EXPECT_EQ(id.substr(54, 11), "WDC AC2200F");
  // Once all 256 words are read, the data request bit is clear again.
  EXPECT_EQ(m.In(0x1F7), 0x50);
  // The second disk is not there; a machine without the controller reads an open bus.
  m.Out(0x1F6, 0xB0);
  m.Out(0x1F7, 0xEC);
  // These reads use up the busy answers, so that the next one shows the final state; no data
  // request means that no disk answered.
  for (int i = 0; i < 3; ++i) m.In(0x1F7);
  EXPECT_NE(m.In(0x1F7) & 0x08, 0x08);
  Built none("[disks]\nide=no\n");
  ASSERT_NE(none.machine, nullptr) << none.error;
  EXPECT_EQ(none.machine->In(0x1F7), 0xFF);
}

TEST(DosMachine, UsesAMemoryImageAsItIs) {
  platform::Bytes image(0x2000, 0xAB);
  Built b("[dos]\nlist_of_lists=0116:0026\n", &image);
  ASSERT_NE(b.machine, nullptr) << b.error;
  // 01FF:000F is linear 1FFF, the last byte of the 2000h-byte image.
  EXPECT_EQ(b.machine->ReadByte(0x01FF, 0x000F), 0xAB);
  EXPECT_EQ(b.machine->ReadByte(0x0200, 0), 0x00);  // past the image
  RegisterBlock lol = b.Call(0x21, [](RegisterBlock& r) { r.ah(0x52); });
  // The address comes from the ini text: the image holds only ABh bytes at that place.
  EXPECT_EQ(lol.es(), 0x0116);
  // The image's device chain is walked, however it is damaged: here it loops on itself.
  b.machine->WriteDword(0x0116, 0x0026 + 0x22, 0x01160048);
  EXPECT_LT(b.machine->OpenDevice("PROTMAN$"), 0);
  Built refused("[mcb]\n0253=0010,free,\n", &image);
  EXPECT_EQ(refused.error, "station.ini:13: [mcb] describes memory, but memory.bin is used as it is");
}

TEST(DosRegisters, GiveByteWordAndDoublewordViewsOfTheBlock) {
  RegisterBlock r;
  r.eax(0x12345678);
  EXPECT_EQ(r.ax(), 0x5678);
  EXPECT_EQ(r.ah(), 0x56);
  EXPECT_EQ(r.al(), 0x78);
  r.bh(0xAA);
  // The block is stored little-endian, so BH is the second byte of EBX, and ES at bytes 34 and 35
  // has its low byte first.
  EXPECT_EQ(r.bytes[RegisterBlock::kEbx + 1], 0xAA);
  r.es(0x1234);
  EXPECT_EQ(r.bytes[34], 0x34);
  EXPECT_EQ(r.bytes[35], 0x12);
  r.carry(true);
  // Carry is bit 0 of the flags, the place where interrupt handlers report failure.
  EXPECT_EQ(r.flags() & 1, 1);
  r.carry(false);
  EXPECT_FALSE(r.carry());
}

}  // namespace
