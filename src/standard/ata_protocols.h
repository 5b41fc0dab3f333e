// Which ATA command moves how much data in which direction, whether it is a
// 48-bit command and whether it changes the medium: the one table the
// pass-through builds and sizes its commands from and the emulated drive
// takes its commands' kinds from.
#pragma once

#include <cstdint>

enum class AtaProtocol : uint8_t {
  Unknown = 0,
  NonData = 3,
  PioDataIn = 4,
  PioDataOut = 5,
};

enum class DataLength : uint8_t {
  None,          // no data phase
  OneSector,     // 512 bytes whatever the count register holds
  CountSectors,  // count register x 512 bytes, count 0 meaning 256 (65,536
                 // for a 48-bit command, whose count has two halves)
};

struct AtaCommandProtocol {
  uint8_t Code;
  AtaProtocol Protocol;
  DataLength Length;
  bool Multiple;  // moves blocks of the drive's multiple count
  const char* Name;
  bool Extended = false;      // a 48-bit command: count and address twice
  bool WritesMedium = false;  // changes the stored sectors
};

// The entry of a command code, or nullptr for a command the table does not
// know (which the pass-through does not send).
const AtaCommandProtocol* FindAtaCommand(uint8_t code);
// Bytes a command with this count register moves; hobCount is the high
// half of a 48-bit command's count.
uint32_t DataBytes(const AtaCommandProtocol& command, uint8_t count, uint8_t hobCount = 0);
