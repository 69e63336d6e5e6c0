// Memory, selectors, the DOS memory pool, device handles, ports and the interrupt dispatch
// of the DOS machine.
#include "platform/dos/machine.h"

#include <algorithm>
#include <cstring>

#include "platform/crt.h"

namespace platform::dos {
namespace {

// Windows keeps at most this many selectors of a program at once.
constexpr size_t kMaxSelectors = 1024;
// In an x86 selector the low three bits hold the table and the privilege level. All set, they mean
// the local table at level 3. NewSelector steps by 8, which leaves them as they are.
constexpr uint16_t kFirstSelector = 0x100F;
// A device chain longer than this is damaged.
constexpr int kMaxDevices = 512;
// This limits how many handles are open at once, not their values: numbering starts at 5, so
// twenty open handles are 5 to 24.
constexpr int kMaxHandles = 20;

// Unlike ReadByte and its kin, a block access here does not wrap at one megabyte. FFFF:0010 is
// linear 100000h, which ReadByte folds to 0, while a Read of one byte there returns false.
class RealAddressing : public Addressing {
 public:
  explicit RealAddressing(Machine& m) : m_(m) {}
  bool Read(uint16_t segment, uint16_t offset, void* out, size_t n) override {
    return m_.ReadLinear(LinearOf(segment, offset), out, n);
  }
  bool Write(uint16_t segment, uint16_t offset, const void* in, size_t n) override {
    return m_.WriteLinear(LinearOf(segment, offset), in, n);
  }

 private:
  Machine& m_;
};

class SelectorAddressing : public Addressing {
 public:
  explicit SelectorAddressing(Machine& m) : m_(m) {}
  bool Read(uint16_t selector, uint16_t offset, void* out, size_t n) override {
    return m_.ReadSelector(selector, offset, out, n);
  }
  bool Write(uint16_t selector, uint16_t offset, const void* in, size_t n) override {
    return m_.WriteSelector(selector, offset, in, n);
  }

 private:
  Machine& m_;
};

// Fills `count` words from `at`, padding with spaces and cutting longer text. "1.00" in four words
// gives 312Eh, 3030h, 2020h, 2020h.
void PutWord(std::array<uint16_t, 256>& words, size_t at, size_t count, const std::string& text) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t hi = 2 * i < text.size() ? static_cast<uint8_t>(text[2 * i]) : ' ';
    const uint8_t lo = 2 * i + 1 < text.size() ? static_cast<uint8_t>(text[2 * i + 1]) : ' ';
    words[at + i] = static_cast<uint16_t>(hi << 8 | lo);
  }
}

}  // namespace

std::array<uint16_t, 256> IdentifyWords(const HardDisk& disk) {
  std::array<uint16_t, 256> w{};
  w[0] = 0x0040;  // fixed disk
  w[1] = disk.cylinders;
  w[3] = disk.heads;
  w[6] = disk.sectors;
  PutWord(w, 10, 10, disk.serial);
  PutWord(w, 23, 4, "1.00");
  PutWord(w, 27, 20, disk.model);
  return w;
}

Machine::Machine(MachineFacts facts, Ports& cmos, Files& files)
    : facts_(std::move(facts)), cmos_(cmos), files_(files), memory_(kMemorySize, 0) {
  ideBusyLeft_ = facts_.disks.ideBusyReads;
}

uint8_t Machine::ReadByte(uint16_t segment, uint16_t offset) const {
  // Segment and offset can reach 10FFEFh (FFFF:FFFF), beyond the vector; the remainder brings that
  // back to FFEFh.
  return memory_[LinearOf(segment, offset) % kMemorySize];
}
uint16_t Machine::ReadWord(uint16_t segment, uint16_t offset) const {
  // The second byte's offset wraps within its segment: a word at offset FFFFh takes its high byte
  // from offset 0 of the same segment. The cast is needed because `offset + 1` is computed as an
  // int.
  return static_cast<uint16_t>(ReadByte(segment, offset) |
                               ReadByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}
uint32_t Machine::ReadDword(uint16_t segment, uint16_t offset) const {
  return ReadWord(segment, offset) |
         static_cast<uint32_t>(ReadWord(segment, static_cast<uint16_t>(offset + 2))) << 16;
}
void Machine::WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
  memory_[LinearOf(segment, offset) % kMemorySize] = value;
}
void Machine::WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
  WriteByte(segment, offset, static_cast<uint8_t>(value));
  WriteByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}
void Machine::WriteDword(uint16_t segment, uint16_t offset, uint32_t value) {
  WriteWord(segment, offset, static_cast<uint16_t>(value));
  WriteWord(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
}

bool Machine::ReadLinear(uint32_t address, void* out, size_t n) const {
  // Subtracting from the size, instead of adding `n` to the address, keeps a huge `n` from
  // overflowing past the test. At address FFFF0h up to 16 bytes pass; at 100000h just an empty
  // range does.
  if (address > kMemorySize || n > kMemorySize - address) return false;
  if (n) std::memcpy(out, memory_.data() + address, n);
  return true;
}

bool Machine::WriteLinear(uint32_t address, const void* in, size_t n) {
  if (address > kMemorySize || n > kMemorySize - address) return false;
  if (n) std::memcpy(memory_.data() + address, in, n);
  return true;
}

// Gives out the lowest free value, so a freed selector's number is soon used again and a stale
// copy of it may then name other memory. The limit also bounds the search: with 1024 selectors the
// highest value is 100Fh + 1023 * 8 = 3007h, so `value` cannot wrap.
uint16_t Machine::NewSelector(Selector s) {
  if (selectors_.size() >= kMaxSelectors) return 0;
  uint16_t value = kFirstSelector;
  while (selectors_.count(value)) value = static_cast<uint16_t>(value + 8);
  selectors_[value] = std::move(s);
  return value;
}

uint16_t Machine::AllocSelector(uint32_t linear, uint32_t length) {
  // A 16-bit offset reaches no more than 64 KB. The linear base is not checked here; ReadLinear
  // and WriteLinear refuse what lies outside memory when the selector is used.
  if (length == 0 || length > 0x10000) return 0;
  return NewSelector(Selector{linear, length, nullptr});
}

uint16_t Machine::GlobalAlloc(uint32_t bytes) {
  if (bytes == 0 || bytes > 0x10000) return 0;
  // The zeroed bytes belong to the map entry, so FreeSelector releases them with it. The base
  // stays 0 and is not used.
  return NewSelector(Selector{0, bytes, std::make_shared<std::vector<uint8_t>>(bytes, 0)});
}

bool Machine::FreeSelector(uint16_t selector) { return selectors_.erase(selector) > 0; }

bool Machine::ReadSelector(uint16_t selector, uint32_t offset, void* out, size_t n) const {
  auto it = selectors_.find(selector);
  if (it == selectors_.end()) return false;
  const Selector& s = it->second;
  if (offset > s.length || n > s.length - offset) return false;
  if (s.own) {
    if (n) std::memcpy(out, s.own->data() + offset, n);
    return true;
  }
  return ReadLinear(s.base + offset, out, n);
}

bool Machine::WriteSelector(uint16_t selector, uint32_t offset, const void* in, size_t n) {
  auto it = selectors_.find(selector);
  if (it == selectors_.end()) return false;
  const Selector& s = it->second;
  if (offset > s.length || n > s.length - offset) return false;
  if (s.own) {
    if (n) std::memcpy(s.own->data() + offset, in, n);
    return true;
  }
  return WriteLinear(s.base + offset, in, n);
}

// First fit over blocks sorted by segment: `at` is the end of the block before, and the loop stops
// at the first gap that is large enough. With a pool at 2000h and one block of 100 bytes there (7
// paragraphs), the next block goes to 2007h. The upper limit of FFFF0h bytes is 65535 paragraphs,
// the most a DosBlock can record.
uint32_t Machine::GlobalDosAlloc(uint32_t bytes) {
  if (bytes == 0 || bytes > 0xFFFF0) return 0;
  const uint32_t paragraphs = (bytes + 15) / 16;
  const uint32_t poolEnd = static_cast<uint32_t>(facts_.dos.poolSegment) + facts_.dos.poolParagraphs;
  uint32_t at = facts_.dos.poolSegment;
  auto next = dosBlocks_.begin();
  for (; next != dosBlocks_.end(); ++next) {
    if (next->segment >= at + paragraphs) break;
    at = static_cast<uint32_t>(next->segment) + next->paragraphs;
  }
  // This test serves both ways out of the loop, a gap between blocks and the space after the last
  // one.
  if (facts_.dos.poolParagraphs == 0 || at + paragraphs > poolEnd) return 0;
  // AllocSelector refuses more than 64 KB, so the selector of a larger block covers its first 64
  // KB. It is taken before the block is recorded, so a failure leaves the pool unchanged.
  const uint16_t selector = AllocSelector(at << 4, std::min<uint32_t>(paragraphs * 16, 0x10000));
  if (!selector) return 0;
  // Inserting before `next` keeps the list sorted, which the gap search relies on.
  dosBlocks_.insert(next, DosBlock{static_cast<uint16_t>(at), static_cast<uint16_t>(paragraphs), selector});
  return at << 16 | selector;
}

uint16_t Machine::GlobalDosFree(uint16_t selector) {
  // The search is among pool blocks, so a selector from AllocSelector or GlobalAlloc comes back
  // unchanged and stays valid.
  auto it = std::find_if(dosBlocks_.begin(), dosBlocks_.end(),
                         [&](const DosBlock& b) { return b.selector == selector; });
  if (it == dosBlocks_.end()) return selector;
  dosBlocks_.erase(it);
  FreeSelector(selector);
  return 0;
}

// Walks the device headers in the machine's memory and compares names without regard to case or
// trailing spaces. A header holds the far pointer to the next one at offset 0, the attributes at 4
// and the eight-byte name at 10.
int Machine::OpenDevice(std::string_view name) {
  std::string want = crt::ToUpper(std::string(name));
  while (!want.empty() && want.back() == ' ') want.pop_back();
  if (want.empty() || want.size() > 8 || handles_.size() >= kMaxHandles) return -1;
  // The NUL device heads the chain inside the list of lists.
  const FarPointer lol = facts_.dos.listOfLists;
  const uint8_t major = facts_.dos.version.major, minor = facts_.dos.version.minor;
  // The NUL header's place in the list of lists depends on the DOS version. With the default
  // facts, version 6.22 and a list at 0116:0026, the walk starts at 0116:0048.
  const uint16_t nulOffset = major == 2 ? 0x17 : (major == 3 && minor == 0) ? 0x28 : 0x22;
  uint16_t seg = lol.segment, off = static_cast<uint16_t>(lol.offset + nulOffset);
  // Offset FFFFh ends the chain. The count stops a walk whose links run in a circle.
  for (int n = 0; n < kMaxDevices && off != 0xFFFF; ++n) {
    const uint16_t attributes = ReadWord(seg, static_cast<uint16_t>(off + 4));
    // Bit 15 marks a character device. Block devices have no name to open and are passed over.
    if (attributes & 0x8000) {
      std::string devName;
      for (int i = 0; i < 8; ++i) devName += static_cast<char>(ReadByte(seg, static_cast<uint16_t>(off + 10 + i)));
      while (!devName.empty() && (devName.back() == ' ' || devName.back() == '\0')) devName.pop_back();
      if (crt::ToUpper(devName) == want) {
        // DOS gives handles 0 to 4 to the standard devices, so the search for a free one starts
        // after them.
        int handle = 5;
        while (handles_.count(handle)) ++handle;
        handles_[handle] = want;
        return handle;
      }
    }
    const uint32_t next = ReadDword(seg, off);
    seg = static_cast<uint16_t>(next >> 16);
    off = static_cast<uint16_t>(next);
  }
  return -1;
}

bool Machine::CloseHandle(int handle) { return handles_.erase(handle) > 0; }

void Machine::RealModeInterrupt(uint8_t number, RegisterBlock& regs) {
  RealAddressing mem(*this);
  Dispatch(number, regs, mem);
}

void Machine::ProtectedModeInterrupt(uint8_t number, RegisterBlock& regs) {
  SelectorAddressing mem(*this);
  Dispatch(number, regs, mem);
}

// Both kinds of interrupt share these handlers; `mem` alone decides whether a segment register is
// read as a segment or as a selector.
void Machine::Dispatch(uint8_t number, RegisterBlock& r, Addressing& mem) {
  switch (number) {
    case 0x10: return Int10(r, mem);
    case 0x13: return Int13(r, mem);
    case 0x15: return Int15(r);
    case 0x1A: return Int1A(r);
    case 0x21: return Int21(r, mem);
    case 0x25: return Int25(r, mem);
    case 0x2F: return Int2F(r);
    case 0x33: return Int33(r);
    case 0x5C: return Int5C(r, mem);
    case 0x67: return Int67(r);
    default:
      return;  // an interrupt nobody hooked: the IRET in the BIOS changes nothing
  }
}

// ---- ports ------------------------------------------------------------------------------

namespace {
// Data ready is the ready value plus the data-request bit 08h; the error status is ready plus the
// error bit 01h.
enum : uint8_t { kIdeBusy = 0x80, kIdeReady = 0x50, kIdeDataReady = 0x58, kIdeErrorStatus = 0x51 };
}

uint8_t Machine::In(uint16_t port) {
  if (port < 0x1F0 || port > 0x1F7) return cmos_.In(port);
  if (!facts_.disks.ide) return 0xFF;  // no controller: the bus floats
  if (port == 0x1F7) {
    // Reading the status uses up the busy count, so polling is what makes the drive ready. With
    // ideBusyReads at 2, two reads give 80h and the third gives the real status.
    if (ideBusyLeft_ > 0) {
      --ideBusyLeft_;
      return kIdeBusy;
    }
    if (ideError_) return kIdeErrorStatus;
    return ideNext_ < ideData_.size() ? kIdeDataReady : kIdeReady;
  }
  if (port == 0x1F0) return static_cast<uint8_t>(InWord(port));
  if (port == 0x1F6) return ideDrive_;
  return 0;
}

uint16_t Machine::InWord(uint16_t port) {
  if (port != 0x1F0) return static_cast<uint16_t>(In(port) | In(port) << 8);
  if (!facts_.disks.ide) return 0xFFFF;
  if (ideNext_ >= ideData_.size()) return 0;
  // Each read moves on by one word. After the 256th the status falls from 58h to 50h, and further
  // reads give 0.
  return ideData_[ideNext_++];
}

// A caller selects the drive at 1F6h, writes the command to 1F7h, polls 1F7h until it is no longer
// busy, then reads words from 1F0h. Selecting and commanding both restart the busy count.
void Machine::Out(uint16_t port, uint8_t value) {
  if (port < 0x1F0 || port > 0x1F7) return cmos_.Out(port, value);
  if (!facts_.disks.ide) return;
  if (port == 0x1F6) {
    ideDrive_ = value;
    ideBusyLeft_ = facts_.disks.ideBusyReads;
  } else if (port == 0x1F7) {
    ideData_.clear();
    ideNext_ = 0;
    ideError_ = false;
    ideBusyLeft_ = facts_.disks.ideBusyReads;
    // Bit 4 of the drive register picks the second disk: A0h, the starting value, is the first and
    // B0h the second.
    const auto& disk = facts_.disks.hard[(ideDrive_ & 0x10) ? 1 : 0];
    // ECh is the ATA identify command.
    if (value == 0xEC && disk) {
      const std::array<uint16_t, 256> words = IdentifyWords(*disk);
      ideData_.assign(words.begin(), words.end());
    } else {
      ideError_ = true;  // no such drive, or a command this controller does not take
    }
  }
}

}  // namespace platform::dos
