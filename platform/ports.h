// I/O ports of the station (the CMOS index and data ports 0x70 and 0x71; on a Windows 3.1
// station also the primary IDE controller, 0x1F0 to 0x1F7).
#pragma once
#include <cstdint>

namespace platform {

class Ports {
 public:
  virtual ~Ports() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // A 16-bit port read (the IDE data port); by default the port read twice, low byte first.
  virtual uint16_t InWord(uint16_t port) {
    const uint8_t low = In(port);
    return static_cast<uint16_t>(low | In(port) << 8);
  }
  // CLI / STI around an index-and-data access.
  virtual void DisableInterrupts() {}
  virtual void EnableInterrupts() {}
};

}  // namespace platform
