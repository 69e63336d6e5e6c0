// The station builder: every structure is placed and checked against what is already there,
// so a description that does not lay out is refused before any program sees the memory.
#include "platform/dos/builder.h"

#include <algorithm>
#include <cstring>

#include "platform/crt.h"

namespace platform::dos {
namespace {

// Builds the first megabyte of a DOS machine from its station description and refuses a
// description whose pieces collide. BuildMemory drives a fixed sequence: low memory and ROM, then
// the DOS tables, then the memory block chain, then the devices. A Layout travels through the
// helpers, holding the ranges claimed so far and the first error. Each table starts where the one
// before ended, rounded up to a paragraph, and the block chain must begin above the last of them.
// Addresses found on the way go back into the machine's facts, where the interrupt handlers read
// them. LoadMemoryImage bypasses all this and copies a ready image.
constexpr uint16_t kIretOffset = 0xFF53;  // an IRET in the BIOS: the vector of nobody's handler
constexpr uint16_t kDisketteTable = 0xEFC7;
constexpr uint16_t kRomSegment = 0xF000;
constexpr uint32_t kLolSize = 0x70;
constexpr uint16_t kEndOfChain = 0xFFFF;

enum class Kind {
  System,     // the machine's own areas: they overlap nothing
  Block,      // a memory control block with its memory: structures may lie inside
  Structure,  // a header or other bytes that must stay as written
};

// The range is half-open: `end` is the first address after the claim, so neighbours may share a
// boundary value.
struct Claim {
  uint32_t start, end;
  Kind kind;
  std::string what;
};

// Claiming and writing are separate: Take records a range but writes nothing, and the Put
// functions write without looking at the claims. Code that adds a structure therefore has to call
// Take itself before it writes. The machine, the ini file and the error string are references, so
// they must outlive the layout.
class Layout {
 public:
  Layout(Machine& m, const IniFile& ini, std::string& error) : m_(m), ini_(ini), error_(error) {}

  bool Failed() const { return !error_.empty(); }
  // Keeps the first error only, so a later failure cannot hide the cause. It returns false so that
  // a caller can leave with `return l.Fail(...)`.
  bool Fail(const std::string& where, const std::string& what) {
    if (error_.empty()) error_ = where + ": " + what;
    return false;
  }
  std::string Where(const char* section, const std::string& key) const {
    return ini_.Where(section, key);
  }

  // Takes [start, start + size) for `what`; false (and the error) when it leaves the
  // megabyte or overlaps what is there.
  bool Take(uint32_t start, uint32_t size, Kind kind, const std::string& what, const std::string& where) {
    const uint32_t end = start + size;
    // The second test catches a sum that wrapped around 32 bits, which would otherwise look like a
    // small, valid end.
    if (end > kMemorySize || end < start)
      return Fail(where, what + " leaves the first megabyte");
    for (const Claim& c : claims_) {
      // Half-open ranges that only touch do not overlap: [0, 400h) and [400h, 500h) can both be
      // claimed.
      if (start >= c.end || c.start >= end) continue;
      // Only a block and a structure may share memory, whichever was claimed first. Two blocks,
      // two structures, or anything that meets a System claim collide. The test asks for an
      // overlap, not for full containment, so a structure may also cross the edge of a block.
      const bool nested = (kind == Kind::Block && c.kind == Kind::Structure) ||
                          (kind == Kind::Structure && c.kind == Kind::Block);
      if (!nested) return Fail(where, what + " overlaps " + c.what);
    }
    claims_.push_back({start, end, kind, what});
    return true;
  }

  void Put(uint32_t at, const void* data, size_t n) { m_.WriteLinear(at, data, n); }
  void PutByte(uint32_t at, uint8_t v) { Put(at, &v, 1); }
  void PutWord(uint32_t at, uint16_t v) {
    // Splits the word by hand, low byte first, so the result does not depend on the host's byte
    // order.
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Put(at, b, 2);
  }
  // A far pointer is stored offset first: F000:FF53 becomes the bytes 53 FF 00 F0.
  void PutPointer(uint32_t at, FarPointer p) {
    PutWord(at, p.offset);
    PutWord(at + 2, p.segment);
  }

  Machine& m_;
  const IniFile& ini_;
  std::string& error_;
  std::vector<Claim> claims_;
};

// Accepts 1 to 8 hex digits with an optional 0x prefix; eight digits are the most that 32 bits
// hold. A lone "0x" fails because the prefix is only removed when something follows it. `out` is
// already overwritten when the value turns out to exceed `max`, so callers must use it only after
// true.
bool ParseHexField(std::string text, uint32_t max, uint32_t& out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  if (text.empty() || text.size() > 8 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return false;
  out = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  return out <= max;
}

// Fills the digits from the right and drops everything above the low 16 bits: 253h gives "0253".
std::string Hex4(uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[i] = kDigits[v & 0xF];
  return s;
}

// Empty fields are kept, so positions stay meaningful: "a,,b" gives three fields, and an empty
// value gives one empty field. Callers can therefore read f[0] without checking the size.
std::vector<std::string> Fields(const std::string& value) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = value.find(',', start);
    parts.emplace_back(TrimBlanks(std::string_view(value).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// One line of [mcb].
struct BlockLine {
  // `segment` is that of the 16-byte header and `size` counts the paragraphs after it, so the
  // block's memory starts at segment + 1 and the next header lies at segment + size + 1.
  uint16_t segment = 0, size = 0, owner = 0;
  std::string name, key;
  // The segment of the environment's memory, which is one above the header of the block that holds
  // it.
  std::optional<uint16_t> env;
  bool pool = false;
  bool program = false;
};

// The chain a station gets when it describes none: DOS's system data, COMMAND.COM with its
// environment, Windows with its environment and its heap (the DOS memory pool), and the free
// rest of conventional memory.
std::vector<BlockLine> DefaultChain(uint16_t first, size_t environmentParagraphs) {
  // An environment block gets at least 20h paragraphs (512 bytes) and grows when the real
  // environment needs more, so that LayChain's size check passes.
  const uint16_t envSize = static_cast<uint16_t>(std::max<size_t>(0x20, environmentParagraphs));
  std::vector<BlockLine> chain;
  uint16_t seg = first;
  // Appends a block at `seg` and moves `seg` past its header and memory, which keeps the chain
  // free of gaps. With the first block at 0253h and a size of D0h, the next header lands at 0324h.
  // The index is returned rather than a reference, because a later push_back may move the
  // elements.
  auto add = [&](uint16_t size, uint16_t owner, const char* name, bool program) {
    BlockLine b;
    b.segment = seg;
    b.size = size;
    b.owner = owner;
    b.name = name;
    b.program = program;
    chain.push_back(b);
    seg = static_cast<uint16_t>(seg + size + 1);
    return chain.size() - 1;
  };
  add(0x00D0, 0x0008, "SD", false);
  // The owner argument is computed before `add` moves `seg`, so it is this block's own prefix
  // segment. A header at 0324h gives owner 0325h.
  const size_t command = add(0x00C0, static_cast<uint16_t>(seg + 1), "COMMAND", true);
  const uint16_t commandPsp = static_cast<uint16_t>(chain[command].segment + 1);
  // Here `seg` is already the header of the next block, the environment added just below, so seg +
  // 1 is where its memory will start.
  chain[command].env = static_cast<uint16_t>(seg + 1);
  add(envSize, commandPsp, "COMMAND", false);
  const size_t win = add(0x6000, static_cast<uint16_t>(seg + 1), "WIN", true);
  const uint16_t winPsp = static_cast<uint16_t>(chain[win].segment + 1);
  chain[win].env = static_cast<uint16_t>(seg + 1);
  chain[win].pool = true;
  add(envSize, winPsp, "WIN", false);
  // The free rest ends exactly at A000h: a header at 6428h with 9FFFh - 6428h = 3BD7h paragraphs
  // ends at 6428h + 3BD7h + 1.
  if (seg < 0x9FFF) add(static_cast<uint16_t>(0x9FFF - seg), 0, "", false);
  return chain;
}

// Turns the section into blocks in the order of its entries without sorting them. Only each line's
// own syntax is checked here; whether the blocks join up is left to LayChain.
bool ReadChain(Layout& l, const IniSection& section, std::vector<BlockLine>& chain) {
  section.AcceptAll();  // each key is a block, or the station does not load
  for (const auto& [key, value] : section.entries) {
    const std::string where = l.Where("mcb", key);
    BlockLine b;
    b.key = key;
    uint32_t seg = 0, size = 0, owner = 0;
    std::vector<std::string> f = Fields(value);
    if (!ParseHexField(key, 0xFFFF, seg))
      return l.Fail(where, "[mcb] keys are segments in hex");
    if (f.size() < 3 || !ParseHexField(f[0], 0xFFFF, size))
      return l.Fail(where, "[mcb] expects SEGMENT=PARAGRAPHS,OWNER,NAME[,env=SEGMENT][,pool]");
    b.segment = static_cast<uint16_t>(seg);
    b.size = static_cast<uint16_t>(size);
    const std::string o = crt::ToUpper(f[1]);
    if (o == "FREE") {
      owner = 0;
    } else if (o == "DOS") {
      owner = 8;
    } else if (o == "SELF") {
      // A block that owns itself names its own memory, one paragraph above its header, where
      // LayChain writes the segment prefix.
      owner = seg + 1;
      b.program = true;
    } else if (!ParseHexField(f[1], 0xFFFF, owner)) {
      return l.Fail(where, "the owner is free, dos, self or a segment in hex");
    }
    b.owner = static_cast<uint16_t>(owner);
    // The same owner written as a hex segment means the same as "self", so both spellings give a
    // program.
    if (owner == seg + 1) b.program = true;
    // The name field of the header has 8 bytes, and LayChain copies the name there without
    // checking its length again.
    if (f[2].size() > 8) return l.Fail(where, "a block's name holds at most 8 characters");
    b.name = f[2];
    for (size_t i = 3; i < f.size(); ++i) {
      const std::string opt = crt::ToUpper(f[i]);
      uint32_t env = 0;
      if (opt == "POOL") {
        b.pool = true;
      } else if (opt.rfind("ENV=", 0) == 0 && ParseHexField(opt.substr(4), 0xFFFF, env)) {
        b.env = static_cast<uint16_t>(env);
      } else {
        return l.Fail(where, "unknown option " + f[i] + " (env=SEGMENT or pool)");
      }
    }
    if (b.env && !b.program) return l.Fail(where, "only a program's block (owner self) has an environment");
    chain.push_back(b);
  }
  return true;
}

// Each string ends with a zero and one more zero ends the list; empty strings are skipped because
// they would end it early. {"A=B"} gives 8 bytes: 4 for the string, 1 for the end of the list, 2
// for the count word and 1 for the empty name.
std::string EnvironmentBytes(const std::vector<std::string>& environment) {
  std::string bytes;
  for (const std::string& s : environment) {
    if (s.empty()) continue;
    bytes += s;
    bytes += '\0';
  }
  bytes += '\0';
  // The length is passed explicitly because the literal holds a zero byte, at which the string
  // would otherwise stop.
  bytes += std::string("\x01\x00", 2);  // no program name follows
  bytes += '\0';
  return bytes;
}

// Works in two passes: the first checks, claims and writes all headers, the second adds prefixes
// and environments. A program may thus name an environment block that stands later in the chain.
// `described` tells whether errors can point to a line of [mcb] or only to the station file, since
// default blocks have no key.
bool LayChain(Layout& l, std::vector<BlockLine>& chain, const std::vector<std::string>& environment,
              uint32_t tablesEnd, bool described) {
  MachineFacts& facts = l.m_.MutableFacts();
  const std::string envBytes = EnvironmentBytes(environment);
  if (chain.empty()) return l.Fail("station.ini", "[mcb] names no memory block");
  auto where = [&](const BlockLine& b) {
    return described ? l.Where("mcb", b.key) : std::string("station.ini");
  };
  // Refuses a chain that starts anywhere below the end of the tables, even in a gap that no claim
  // covers.
  if (static_cast<uint32_t>(chain.front().segment) * 16 < tablesEnd)
    return l.Fail(where(chain.front()), "the first memory block overlaps DOS's tables, which end at segment " +
                                            Hex4(tablesEnd / 16));
  bool poolGiven = facts.dos.poolParagraphs != 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    BlockLine& b = chain[i];
    // The extra 1 is the header's own paragraph. The sum is kept in 32 bits because an end of
    // 10000h, exactly one megabyte, is still allowed.
    const uint32_t end = static_cast<uint32_t>(b.segment) + b.size + 1;
    if (end > 0x10000) return l.Fail(where(b), "the chain leaves memory after this block");
    // A program walks the chain by adding sizes, so each header must stand exactly at the end of
    // the block before it. Blocks listed out of order fail here as well.
    if (i + 1 < chain.size()) {
      const uint16_t next = chain[i + 1].segment;
      if (next < end) return l.Fail(l.Where("mcb", chain[i + 1].key), "this block overlaps the one before");
      if (next > end) return l.Fail(l.Where("mcb", chain[i + 1].key),
                                    "this block does not follow the one before (a gap in the chain)");
    }
    // The block is claimed as a whole and its header again as a structure. A device may then lie
    // in the block's memory but not on its header.
    if (!l.Take(LinearOf(b.segment, 0), (b.size + 1u) * 16, Kind::Block,
                "memory block " + Hex4(b.segment), where(b)) ||
        !l.Take(LinearOf(b.segment, 0), 16, Kind::Structure,
                "the header of memory block " + Hex4(b.segment), where(b)))
      return false;
    uint8_t mcb[16] = {};
    // 'M' says that another header follows and 'Z' marks the last one, where a walk through the
    // chain stops.
    mcb[0] = i + 1 == chain.size() ? 'Z' : 'M';
    mcb[1] = static_cast<uint8_t>(b.owner);
    mcb[2] = static_cast<uint8_t>(b.owner >> 8);
    mcb[3] = static_cast<uint8_t>(b.size);
    mcb[4] = static_cast<uint8_t>(b.size >> 8);
    // A shorter name is padded by the zeros the array starts with.
    std::memcpy(mcb + 8, b.name.data(), b.name.size());
    l.Put(LinearOf(b.segment, 0), mcb, sizeof mcb);
    // The pool skips the header paragraph and, in a program's block, also the 10h paragraphs of
    // the segment prefix, together 11h. A program block at 0406h with 6000h paragraphs gives a
    // pool at 0417h with 5FF0h paragraphs.
    if (b.pool) {
      // A program's heap: its memory after its segment prefix.
      const uint16_t skip = b.program ? 0x11 : 0x01;
      if (poolGiven) return l.Fail(where(b), "the DOS memory pool is given twice");
      // Without this test a small block would give a pool of zero paragraphs, or a count that
      // wraps to a huge one.
      if (b.size + 1u <= skip) return l.Fail(where(b), "the pool block holds no memory");
      poolGiven = true;
      facts.dos.poolSegment = static_cast<uint16_t>(b.segment + skip);
      facts.dos.poolParagraphs = static_cast<uint16_t>(b.size + 1 - skip);
    }
  }
  // Programs: their segment prefixes and environments.
  uint16_t lastProgram = 0;
  for (const BlockLine& b : chain) {
    if (!b.program) continue;
    const uint16_t psp = static_cast<uint16_t>(b.segment + 1);
    if (b.size < 0x10) return l.Fail(where(b), "a program's block holds at least its 256-byte segment prefix");
    if (!l.Take(LinearOf(psp, 0), 256, Kind::Structure, "the segment prefix of " + b.name, where(b)))
      return false;
    const uint32_t base = LinearOf(psp, 0);
    // Stored low byte first, so memory holds CD 20, the instruction itself.
    l.PutWord(base, 0x20CD);  // INT 20h
    // The prefix holds the first segment after the program's memory, which is also where the next
    // header stands.
    l.PutWord(base + 2, static_cast<uint16_t>(b.segment + b.size + 1));
    if (b.env) {
      const uint16_t envSeg = *b.env;
      // The environment must start at the first paragraph of a block's memory; a segment further
      // inside a block is refused.
      auto envBlock = std::find_if(chain.begin(), chain.end(),
                                   [&](const BlockLine& e) { return e.segment + 1 == envSeg; });
      if (envBlock == chain.end())
        return l.Fail(where(b), "env=" + Hex4(envSeg) + " names no memory block of the chain");
      if (envBlock->size * 16u < envBytes.size())
        return l.Fail(described ? l.Where("mcb", envBlock->key) : std::string("station.ini"),
                      "the environment (" + std::to_string(envBytes.size()) +
                          " bytes) does not fit this block");
      // Environments are structures, so two programs cannot name the same one, nor can a program
      // name the memory that holds its own prefix.
      if (!l.Take(LinearOf(envSeg, 0), static_cast<uint32_t>(envBytes.size()), Kind::Structure,
                  "the environment of " + b.name, where(*envBlock)))
        return false;
      l.Put(LinearOf(envSeg, 0), envBytes.data(), envBytes.size());
      l.PutWord(base + 0x2C, envSeg);
    }
    // Blocks from A000h up never become the current program by default. Among those below, the
    // last program in the chain wins, unless the facts name a prefix.
    if (b.segment < 0xA000) lastProgram = psp;
  }
  l.m_.SetCurrentPsp(facts.dos.psp.value_or(lastProgram));
  // The conventional memory the BIOS reports: up to the end of the last block below A000h.
  uint32_t top = 0;
  for (const BlockLine& b : chain) {
    const uint32_t end = static_cast<uint32_t>(b.segment) + b.size + 1;
    // Segments rise along the chain, so the last assignment is the highest end. A block that
    // starts below A000h but reaches over it counts only up to A000h.
    if (b.segment < 0xA000) top = std::min<uint32_t>(end, 0xA000);
  }
  // 64 paragraphs make one kilobyte: a top of A000h gives 640. A size given in the facts takes
  // precedence.
  l.PutWord(0x413, facts.memoryKb.value_or(static_cast<uint16_t>(top / 64)));
  return true;
}

// Links the devices after NUL in their order; `blockDevices` counts the units of block devices.
bool LayDevices(Layout& l, const IniSection* section, uint32_t nulHeader, uint8_t& blockDevices) {
  // Address of the header whose link is still open. A header's link is its first four bytes, so
  // the address of the header is also the place to write the pointer.
  uint32_t previous = nulHeader;
  blockDevices = 0;
  if (section) {
    section->AcceptAll();  // each key is a device, or the station does not load
    for (const auto& [key, value] : section->entries) {
      const std::string where = l.Where("devices", key);
      FarPointer at;
      if (!ParseFarPointer(key, at)) return l.Fail(where, "[devices] keys are SEGMENT:OFFSET in hex");
      std::vector<std::string> f = Fields(value);
      uint32_t attribute = 0, strategy = 0, interrupt = 0;
      if (f.size() != 4 || !ParseHexField(f[1], 0xFFFF, attribute) ||
          !ParseHexField(f[2], 0xFFFF, strategy) || !ParseHexField(f[3], 0xFFFF, interrupt))
        return l.Fail(where, "[devices] expects SEGMENT:OFFSET=NAME,ATTRIBUTE,STRATEGY,INTERRUPT (hex)");
      uint8_t header[18] = {};
      header[4] = static_cast<uint8_t>(attribute);
      header[5] = static_cast<uint8_t>(attribute >> 8);
      header[6] = static_cast<uint8_t>(strategy);
      header[7] = static_cast<uint8_t>(strategy >> 8);
      header[8] = static_cast<uint8_t>(interrupt);
      header[9] = static_cast<uint8_t>(interrupt >> 8);
      // Bit 15 of the attribute marks a character device, whose 8-byte name is padded with blanks.
      // A block device stores its number of units in the first byte of that field.
      if (attribute & 0x8000) {
        if (f[0].empty() || f[0].size() > 8) return l.Fail(where, "a character device's name has 1 to 8 characters");
        std::memset(header + 10, ' ', 8);
        std::memcpy(header + 10, f[0].data(), f[0].size());
      } else {
        // The two-digit limit is tested before std::stoi runs, so the conversion cannot throw.
        // Anything that is not a short number becomes 0 and fails the range check below.
        const int units = f[0].size() <= 2 && !f[0].empty() &&
                                  std::all_of(f[0].begin(), f[0].end(), [](char c) { return c >= '0' && c <= '9'; })
                              ? std::stoi(f[0])
                              : 0;
        if (units < 1 || units > 26)
          return l.Fail(where, "a block device gives its number of units (1 to 26) as its name");
        header[10] = static_cast<uint8_t>(units);
        blockDevices = static_cast<uint8_t>(blockDevices + units);
      }
      const uint32_t linear = at.Linear();
      if (!l.Take(linear, sizeof header, Kind::Structure, "device " + f[0] + " at " + key, where))
        return false;
      header[0] = header[1] = header[2] = header[3] = 0xFF;
      l.Put(linear, header, sizeof header);
      // The link is written only after the new header has been claimed and stored. With no
      // devices, the write after the loop ends the chain at NUL.
      l.PutPointer(previous, at);
      previous = linear;
    }
  }
  l.PutPointer(previous, FarPointer{kEndOfChain, kEndOfChain});
  return true;
}

void LayRom(Layout& l, const BiosFacts& bios) {
  const uint32_t rom = LinearOf(kRomSegment, 0);
  // Unhooked vectors point here, and so does the entry address that Int2F returns for IPX, so
  // calling either one simply returns.
  l.PutByte(rom + kIretOffset, 0xCF);
  const uint8_t diskette[11] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};
  l.Put(rom + kDisketteTable, diskette, sizeof diskette);
  for (const auto& [offset, text] : bios.texts) l.Put(rom + offset, text.data(), text.size());
  if (!bios.date.empty()) l.Put(rom + 0xFFF5, bios.date.data(), bios.date.size());
  if (bios.configTable) {
    const ConfigTable& t = *bios.configTable;
    // The leading word counts the bytes after it: three identity bytes and five feature bytes make
    // 8, so the table takes 10 in all.
    const uint8_t table[10] = {8, 0, t.model, t.submodel, t.revision, t.features[0],
                               t.features[1], t.features[2], t.features[3], t.features[4]};
    l.Put(bios.configTableAddress.Linear(), table, sizeof table);
    l.PutByte(rom + 0xFFFE, t.model);
  }
}

// The current directory structure: one entry per drive letter DOS provides.
void LayCds(Layout& l, uint32_t at, size_t entrySize) {
  const MachineFacts& f = l.m_.Facts();
  for (int i = 0; i < f.dos.lastDrive; ++i) {
    const CdsDrive& d = f.cds[i];
    const uint32_t e = at + static_cast<uint32_t>(i * entrySize);
    // At most 66 bytes are copied, which leaves the byte at 42h, just before the flags word at
    // 43h, outside the path. A drive with no flags gets no path.
    if (d.flags != 0) l.Put(e, d.path.data(), std::min<size_t>(d.path.size(), 66));
    l.PutWord(e + 0x43, d.flags);
    l.PutWord(e + 0x4F, 2);  // the root's backslash
  }
}

// The protocol manager's module chain: a protocol driver's record, then the adapter's
// (media access control) one, each pointing at its common characteristics table.
uint32_t LayNdis(Layout& l, uint32_t at, NdisFacts& ndis) {
  // Puts as much as possible into the segment and leaves 0 to 15 in the offset: linear 12345h
  // becomes 1234:0005.
  auto ptr = [](uint32_t linear) { return FarPointer{static_cast<uint16_t>(linear & 0xF), static_cast<uint16_t>(linear >> 4)}; };
  // The pieces lie back to back from `at`: records at 0 and 12, characteristics tables at 24 and
  // 88, the specific table at 152 and the description at 248. BuildMemory claims the size with the
  // same sum, so the two must change together.
  const uint32_t rec0 = at, rec1 = at + 12;
  const uint32_t cct0 = at + 24, cct1 = cct0 + 64;
  const uint32_t sct = cct1 + 64;
  const uint32_t text = sct + 96;
  l.PutPointer(rec0, ptr(cct0));
  l.PutPointer(rec0 + 4, ptr(rec1));
  l.PutPointer(rec1, ptr(cct1));
  l.PutPointer(rec1 + 4, FarPointer{});
  for (uint32_t cct : {cct0, cct1}) {
    l.PutWord(cct, 64);
    l.PutByte(cct + 2, ndis.version.major);
    l.PutByte(cct + 3, ndis.version.minor);
  }
  // The protocol level at the upper boundary, then the type of interface there.
  l.PutByte(cct0 + 28, 2);  // a protocol driver
  l.PutByte(cct0 + 29, 1);
  l.PutByte(cct1 + 28, 1);  // a media access control module
  l.PutByte(cct1 + 29, 1);  // with the MAC interface
  l.Put(cct1 + 4, "MAC", 3);
  l.PutPointer(cct1 + 40, ptr(sct));
  l.PutPointer(sct + 86, ptr(text));
  l.PutWord(sct + 90, ndis.irq);
  l.Put(text, ndis.description.c_str(), ndis.description.size() + 1);
  // Machine::ProtocolManager hands this address out when a program asks for the module chain.
  ndis.chain = ptr(rec0);
  // The length includes the description's final zero: 249 bytes plus the text.
  return text + static_cast<uint32_t>(ndis.description.size()) + 1 - at;
}

}  // namespace

// Steps run in an order that later ones rely on: the tables fix where the chain may start, and the
// chain's claims limit where devices may lie. A failure returns at once and leaves memory and
// facts partly filled, so the machine is usable only after true. `error` must be empty on entry,
// because a text already in it is kept and makes the result false.
bool BuildMemory(Machine& machine, const IniFile& ini, const std::vector<std::string>& environment,
                 const StationFileReader& readFile, std::string& error) {
  Layout l(machine, ini, error);
  MachineFacts& facts = machine.MutableFacts();

  l.Take(0, 0x400, Kind::System, "the interrupt vector table", "station.ini");
  l.Take(0x400, 0x100, Kind::System, "the BIOS data area", "station.ini");
  l.Take(LinearOf(kRomSegment, 0), 0x10000, Kind::System, "the ROM", "station.ini");

  // All 256 vectors get a default first, so [vectors] only has to name the hooked ones. An entry
  // takes four bytes: vector 21h lies at 84h.
  for (int v = 0; v < 256; ++v) l.PutPointer(static_cast<uint32_t>(v) * 4, FarPointer{kIretOffset, kRomSegment});
  if (const IniSection* vectors = ini.Section("vectors")) {
    vectors->AcceptAll();  // each key is a vector, or the station does not load
    for (const auto& [key, value] : vectors->entries) {
      uint32_t number = 0;
      FarPointer p;
      if (!ParseHexField(key, 0xFF, number) || !ParseFarPointer(value, p))
        return l.Fail(ini.Where("vectors", key), "[vectors] expects NUMBER=SEGMENT:OFFSET in hex");
      if (p.Linear() >= kMemorySize)
        return l.Fail(ini.Where("vectors", key), "the vector points outside the first megabyte");
      l.PutPointer(number * 4, p);
    }
  }

  // The BIOS data area: ports and the equipment word.
  int serial = 0, parallel = 0;
  for (int i = 0; i < 4; ++i) {
    l.PutWord(0x400 + 2 * i, facts.com[i]);
    serial += facts.com[i] != 0;
  }
  for (int i = 0; i < 3; ++i) {
    l.PutWord(0x408 + 2 * i, facts.lpt[i]);
    parallel += facts.lpt[i] != 0;
  }
  const int floppies = (facts.disks.floppyType[0] != 0) + (facts.disks.floppyType[1] != 0);
  // The number of serial ports starts at bit 9 and that of parallel ports at bit 14. Two serial
  // ports, one parallel port and two floppy drives give 4461h.
  uint16_t equipment = static_cast<uint16_t>(0x0020 | serial << 9 | parallel << 14);  // colour 80x25
  // Bit 0 says that there are floppy drives and bits 6 and 7 hold their number less one, so the
  // field is written only when there is at least one.
  if (floppies) equipment |= static_cast<uint16_t>(0x0001 | (floppies - 1) << 6);
  l.PutWord(0x410, equipment);

  if (!facts.bios.romFile.empty()) {
    Bytes rom;
    // Only a full 64 KB image is accepted, because it replaces the whole segment from F000:0000.
    if (!readFile(facts.bios.romFile, rom) || rom.size() != 0x10000)
      return l.Fail(ini.Where("bios", "rom"), "[bios] rom: " + facts.bios.romFile +
                                                  " is not a readable 65536-byte file of the station");
    l.Put(LinearOf(kRomSegment, 0), rom.data(), rom.size());
    if (!facts.bios.texts.empty() || !facts.bios.date.empty())
      return l.Fail(ini.Where("bios", "rom"), "a ROM image holds its date and texts itself");
    // Written after the image, since the default vectors point to this byte whatever the image
    // holds there.
    l.PutByte(LinearOf(kRomSegment, kIretOffset), 0xCF);
  } else {
    LayRom(l, facts.bios);
  }
  if (facts.bios.configTable) {
    const uint32_t table = facts.bios.configTableAddress.Linear();
    if (table + 10 > kMemorySize)
      return l.Fail(ini.Where("bios", "config_table"), "the table lies outside the first megabyte");
    // Outside the ROM the table takes memory of its own.
    if (table < LinearOf(kRomSegment, 0) &&
        !l.Take(table, 10, Kind::System, "the system configuration table", ini.Where("bios", "config_table")))
      return false;
  }

  // The list of lists, with the first block's segment just before it and the NUL device in it.
  const FarPointer lolPtr = facts.dos.listOfLists;
  const uint32_t lol = lolPtr.Linear();
  const std::string lolWhere = ini.LineOf("dos", "list_of_lists") ? ini.Where("dos", "list_of_lists") : "station.ini";
  // The word before the list is reached as offset - 2 in the same segment, which would wrap for an
  // offset below 2. 502h is the lowest address that keeps this word out of the BIOS data area.
  if (lolPtr.offset < 2 || lol < 0x500 + 2)
    return l.Fail(lolWhere, "the list of lists lies above the BIOS data area, at an offset of 2 or more");
  if (!l.Take(lol - 2, kLolSize + 2, Kind::System, "the list of lists", lolWhere)) return false;
  const uint8_t major = facts.dos.version.major, minor = facts.dos.version.minor;
  const bool dos30 = major == 3 && minor == 0;
  // The NUL header is part of the list itself, and its place depends on the DOS version.
  const uint32_t nul = lol + (major <= 2 ? 0x17 : dos30 ? 0x28 : 0x22);
  uint8_t nulHeader[18] = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x80};
  std::memcpy(nulHeader + 10, "NUL     ", 8);
  l.Put(nul, nulHeader, sizeof nulHeader);
  l.PutWord(lol + 0x10, 512);

  // Rounds up to a paragraph so that the next table can start at offset 0 of a segment: a list at
  // 526h ends at 596h, and the tables begin at 5A0h.
  uint32_t tables = (lol + kLolSize + 15) & ~uint32_t{15};
  if (major >= 3) {
    // The entries are 81 bytes long in DOS 3 and 88 from DOS 4 on; LayCds uses the same length as
    // its stride.
    const size_t entry = major >= 4 ? 88 : 81;
    const uint32_t size = static_cast<uint32_t>(entry * facts.dos.lastDrive);
    if (!l.Take(tables, size, Kind::System, "the current directory structure", lolWhere)) return false;
    LayCds(l, tables, entry);
    l.PutPointer(lol + (dos30 ? 0x17 : 0x16), FarPointer{static_cast<uint16_t>(tables & 0xF),
                                                         static_cast<uint16_t>(tables >> 4)});
    l.PutByte(lol + (dos30 ? 0x1B : 0x21), facts.dos.lastDrive);
    tables = (tables + size + 15) & ~uint32_t{15};
  }
  if (facts.ndis) {
    const uint32_t size = 24 + 64 + 64 + 96 + static_cast<uint32_t>(facts.ndis->description.size()) + 1;
    if (!l.Take(tables, size, Kind::System, "the protocol manager's tables", "station.ini")) return false;
    // LayNdis returns the bytes it used, and the next line rounds the end up again.
    tables += LayNdis(l, tables, *facts.ndis);
    tables = (tables + 15) & ~uint32_t{15};
  }
  bool stacker = false;
  for (const CdsDrive& d : facts.cds) stacker = stacker || d.stackerHost;
  if (stacker) {
    if (!l.Take(tables, 0x56 + 26, Kind::System, "the Stacker driver's data", "station.ini")) return false;
    for (int i = 0; i < 26; ++i) {
      const char host = facts.cds[i].stackerHost;
      // One byte per drive: a compressed drive names its host as a number from A = 0, so host 'D'
      // gives 3. Other drives name themselves.
      l.PutByte(tables + 0x56 + i, static_cast<uint8_t>(host ? host - 'A' : i));
    }
    // The driver's address is needed later by Int25, which returns it to the probe, and
    // DeviceControl answers for a Stacker volume only when it is set.
    facts.stackerDriver = FarPointer{static_cast<uint16_t>(tables & 0xF), static_cast<uint16_t>(tables >> 4)};
    tables = (tables + 0x56 + 26 + 15) & ~uint32_t{15};
  }

  // Memory blocks before devices: a device header may lie inside a block but not on the
  // header, segment prefix or environment of one.
  std::vector<BlockLine> chain;
  const IniSection* mcb = ini.Section("mcb");
  if (mcb) {
    if (!ReadChain(l, *mcb, chain)) return false;
  } else {
    // Rounds up to whole paragraphs: 513 bytes need 33.
    const size_t envParagraphs = (EnvironmentBytes(environment).size() + 15) / 16;
    // The default chain starts at 0253h, or higher when the tables reach beyond that. `tables` is
    // a multiple of 16 here, so the division loses nothing.
    chain = DefaultChain(static_cast<uint16_t>(std::max<uint32_t>(0x0253, tables / 16)), envParagraphs);
  }
  if (!LayChain(l, chain, environment, tables, mcb != nullptr)) return false;
  // Filled in only now because the first block's segment is unknown until the chain is laid.
  // LayChain has refused an empty chain, so front() exists.
  l.PutWord(lol - 2, chain.front().segment);

  // A VESA BIOS that keeps its information block in its ROM.
  if (const auto& at = facts.video.vesaBlock) {
    const std::array<uint8_t, 512> block = VesaInformationBlock(facts.video, *at);
    // Claimed as a structure, so it may lie inside a memory block but not on that block's header,
    // prefix or environment.
    if (!l.Take(at->Linear(), static_cast<uint32_t>(block.size()), Kind::Structure,
                "the VESA information block", ini.Where("video", "vesa_block")))
      return false;
    l.Put(at->Linear(), block.data(), block.size());
  }

  uint8_t blockDevices = 0;
  if (!LayDevices(l, ini.Section("devices"), nul, blockDevices)) return false;
  // In DOS 2 the NUL header runs from 17h to 28h of the list, so a byte written at 20h would
  // damage it.
  if (major >= 3 && !dos30) l.PutByte(lol + 0x20, blockDevices);
  return !l.Failed();
}

void LoadMemoryImage(Machine& machine, const Bytes& image) {
  std::vector<uint8_t>& memory = machine.Memory();
  std::fill(memory.begin(), memory.end(), 0);
  std::copy_n(image.begin(), std::min(image.size(), memory.size()), memory.begin());
  // An image is not searched for programs, so without a prefix in the facts the current program is
  // 0.
  machine.SetCurrentPsp(machine.Facts().dos.psp.value_or(0));
}

}  // namespace platform::dos
