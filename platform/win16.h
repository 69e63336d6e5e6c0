// The Windows 3.1 calls of a 16-bit program, over the station's DOS machine: selectors over
// real-mode memory, DOS memory blocks, blocks of the global heap, the DPMI host's
// simulate-real-mode-interrupt service, interrupts issued by the program itself, the
// environment block, drive types and DOS device handles. Profile files, the Windows
// directory and the I/O ports are the station's Profile, System and Ports services.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/dos/registers.h"

namespace platform {

constexpr int16_t HFILE_ERROR = -1;

class Win16 {
 public:
  virtual ~Win16() = default;

  // AllocSelector, SetSelectorBase and SetSelectorLimit in one: a selector for `length`
  // bytes of real-mode memory from a linear address; 0 when none can be had.
  virtual uint16_t MapRealMode(uint32_t linear, uint32_t length) = 0;
  virtual bool FreeSelector(uint16_t selector) = 0;
  // Memory at selector:offset. False, with nothing read or written, when the bytes are not
  // all inside what the selector maps: a read never goes beyond it.
  virtual bool Read(dos::FarPointer at, void* out, size_t n) = 0;
  virtual bool Write(dos::FarPointer at, const void* in, size_t n) = 0;

  // GlobalDosAlloc: the block's real-mode segment in the high word and a selector for the
  // same bytes in the low word; 0 when DOS memory is short. GlobalDosFree: 0 on success.
  virtual uint32_t GlobalDosAlloc(uint32_t bytes) = 0;
  virtual uint16_t GlobalDosFree(uint16_t selector) = 0;
  // GlobalAlloc and GlobalLock: a block of the global heap (zeroed), as its selector; 0 when
  // none can be had. GlobalFree takes the selector.
  virtual uint16_t GlobalAlloc(uint32_t bytes) = 0;
  virtual void GlobalFree(uint16_t selector) = 0;

  // Interrupt 31h, AX = 0300h: the real-mode interrupt `interrupt` with the 50-byte register
  // block; false (carry set) when the host cannot run it.
  virtual bool SimulateRealModeInterrupt(uint8_t interrupt, dos::RegisterBlock& regs) = 0;
  // An interrupt issued by the program itself: DS and ES hold selectors.
  virtual void Interrupt(uint8_t interrupt, dos::RegisterBlock& regs) = 0;

  // GetDOSEnvironment: the environment block (name=value strings, each ended by a zero,
  // the last followed by another zero); null when there is none.
  virtual dos::FarPointer GetDOSEnvironment() = 0;
  // GetDriveType(0 for A:): 0 (no such drive), DRIVE_REMOVABLE, DRIVE_FIXED or DRIVE_REMOTE;
  // Windows 3.1 counts a CD-ROM drive as remote and a RAM disk as fixed.
  virtual uint16_t GetDriveType(int drive) = 0;
  // _lopen and _lclose of a DOS character device ("PROTMAN$"); HFILE_ERROR when none of
  // that name is installed.
  virtual int16_t OpenDevice(std::string_view name) = 0;
  virtual int16_t CloseDevice(int16_t handle) = 0;

  // Yield: lets the other tasks of the system run once; a station runs no others.
  virtual void Yield() {}
};

}  // namespace platform
