// x86 port input and output, byte and word. Implemented by the host's real
// ports and by the emulated IDE channels.
#pragma once

#include <cstdint>

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual uint8_t InByte(uint16_t port) = 0;
  virtual uint16_t InWord(uint16_t port) = 0;
  virtual void OutByte(uint16_t port, uint8_t value) = 0;
  virtual void OutWord(uint16_t port, uint16_t value) = 0;
};
