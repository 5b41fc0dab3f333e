// The task file of one ATA command: the registers written to start it and
// read back when it ends. Every way of reaching a drive and the emulated
// drive exchange commands in this shape.
#pragma once

#include <cstdint>

struct AtaTaskRegisters {
  uint8_t Features = 0;  // the error register when it comes back
  uint8_t Count = 0;
  uint8_t Sector = 0;
  uint8_t CylinderLow = 0;
  uint8_t CylinderHigh = 0;
  uint8_t Device = 0;
  uint8_t Command = 0;  // the status register when it comes back
};
