// I/O ports of the station (the CMOS index and data ports 0x70 and 0x71).
#pragma once
#include <cstdint>

namespace platform {

class Ports {
 public:
  virtual ~Ports() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // CLI / STI around an index-and-data access.
  virtual void DisableInterrupts() {}
  virtual void EnableInterrupts() {}
};

}  // namespace platform
