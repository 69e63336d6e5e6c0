// The real-mode machine of a Windows 3.1 station: one megabyte of memory, the selectors and
// DOS memory blocks a protected-mode program reaches it through, the I/O ports, and one
// handler per interrupt that answers from the station's facts. The state lives in the
// machine object, so several machines can run side by side.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/facts.h"
#include "platform/dos/registers.h"
#include "platform/ports.h"

namespace platform {
class Files;
}

namespace platform::dos {

constexpr uint32_t kMemorySize = 0x100000;

// How a handler reaches the memory a register pair points at: real-mode segment and offset,
// or a protected-mode selector and offset.
class Addressing {
 public:
  virtual ~Addressing() = default;
  // False when not all `n` bytes are there; nothing is read or written then.
  virtual bool Read(uint16_t segment, uint16_t offset, void* out, size_t n) = 0;
  virtual bool Write(uint16_t segment, uint16_t offset, const void* in, size_t n) = 0;
};

class Machine {
 public:
  // `cmos` answers ports 70h and 71h; `files` the free-space call; both outlive the machine.
  Machine(MachineFacts facts, Ports& cmos, Files& files);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineFacts& Facts() const { return facts_; }
  MachineFacts& MutableFacts() { return facts_; }

  // Real-mode memory by segment and offset; addresses wrap at one megabyte, as with the
  // A20 line off, so an access never leaves the memory.
  uint8_t ReadByte(uint16_t segment, uint16_t offset) const;
  uint16_t ReadWord(uint16_t segment, uint16_t offset) const;
  uint32_t ReadDword(uint16_t segment, uint16_t offset) const;
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value);
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value);
  void WriteDword(uint16_t segment, uint16_t offset, uint32_t value);
  // Linear addresses below one megabyte; false when the range leaves it.
  bool ReadLinear(uint32_t address, void* out, size_t n) const;
  bool WriteLinear(uint32_t address, const void* in, size_t n);
  std::vector<uint8_t>& Memory() { return memory_; }

  // Selectors. One over real-mode memory covers `length` bytes from a linear address; one of
  // the global heap has bytes of its own. 0 when none can be had.
  uint16_t AllocSelector(uint32_t linear, uint32_t length);
  uint16_t GlobalAlloc(uint32_t bytes);
  bool FreeSelector(uint16_t selector);
  // False, and nothing read or written, when the range is not all inside what the selector
  // maps.
  bool ReadSelector(uint16_t selector, uint32_t offset, void* out, size_t n) const;
  bool WriteSelector(uint16_t selector, uint32_t offset, const void* in, size_t n);

  // GlobalDosAlloc: a block of the DOS memory pool, as the segment (high word) and a
  // selector for the same bytes (low word); 0 when the pool has no room.
  uint32_t GlobalDosAlloc(uint32_t bytes);
  // 0 when freed, else the selector.
  uint16_t GlobalDosFree(uint16_t selector);

  // An interrupt through the DPMI host's simulate-real-mode-interrupt service: the segment
  // registers are real-mode segments.
  void RealModeInterrupt(uint8_t number, RegisterBlock& regs);
  // An interrupt the protected-mode program issues itself: DS and ES hold selectors.
  void ProtectedModeInterrupt(uint8_t number, RegisterBlock& regs);

  // DOS file handles of character devices (open by name, AH=3Dh); -1 when no device of that
  // name is in the device chain.
  int OpenDevice(std::string_view name);
  bool CloseHandle(int handle);

  // I/O ports: the CMOS and the primary IDE controller.
  uint8_t In(uint16_t port);
  uint16_t InWord(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  // The agent's program segment prefix (AH=62h).
  uint16_t CurrentPsp() const { return currentPsp_; }
  void SetCurrentPsp(uint16_t psp) { currentPsp_ = psp; }

 private:
  struct Selector {
    uint32_t base = 0;
    uint32_t length = 0;
    std::shared_ptr<std::vector<uint8_t>> own;  // null: real-mode memory
  };
  struct DosBlock {
    uint16_t segment, paragraphs, selector;
  };

  void Dispatch(uint8_t number, RegisterBlock& r, Addressing& mem);
  // One handler per interrupt, each a switch on its function.
  void Int10(RegisterBlock& r, Addressing& mem);  // video BIOS
  void Int13(RegisterBlock& r, Addressing& mem);  // disk BIOS
  void Int15(RegisterBlock& r);                   // system services
  void Int1A(RegisterBlock& r);                   // time of day, PCI BIOS
  void Int21(RegisterBlock& r, Addressing& mem);  // DOS
  void Int25(RegisterBlock& r, Addressing& mem);  // absolute disk read
  void Int2F(RegisterBlock& r);                   // multiplex
  void Int33(RegisterBlock& r);                   // mouse driver
  void Int5C(RegisterBlock& r, Addressing& mem);  // NetBIOS
  void Int67(RegisterBlock& r);                   // expanded memory manager
  void DeviceControl(RegisterBlock& r, Addressing& mem);  // AH=44h
  void ProtocolManager(RegisterBlock& r, Addressing& mem);  // PROTMAN$ requests

  uint16_t NewSelector(Selector s);

  MachineFacts facts_;
  Ports& cmos_;
  Files& files_;
  std::vector<uint8_t> memory_;
  std::map<uint16_t, Selector> selectors_;
  std::vector<DosBlock> dosBlocks_;  // sorted by segment
  std::map<int, std::string> handles_;
  uint16_t currentPsp_ = 0;

  // The IDE controller's state.
  uint8_t ideDrive_ = 0xA0;
  uint32_t ideBusyLeft_ = 0;
  std::vector<uint16_t> ideData_;
  size_t ideNext_ = 0;
  bool ideError_ = false;
};

// The linear address of a far pointer in real mode.
inline uint32_t LinearOf(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

// The VESA information block of the facts, for a block at `at`: its OEM text and mode list
// pointers point into the block itself.
std::array<uint8_t, 512> VesaInformationBlock(const VideoFacts& v, FarPointer at);

// The IDE identification words of a hard disk: ATA text fields carry their first character
// in the high byte of each word.
std::array<uint16_t, 256> IdentifyWords(const HardDisk& disk);

}  // namespace platform::dos
