// Which ATA command moves how much data in which direction: the one table
// the pass-through uses to build a command and to size its data.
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
  CountSectors,  // count register x 512 bytes, count 0 meaning 256
};

struct AtaCommandProtocol {
  uint8_t Code;
  AtaProtocol Protocol;
  DataLength Length;
  bool Multiple;  // moves blocks of the drive's multiple count
  const char* Name;
};

// The entry of a command code, or nullptr for a command the table does not
// know (which the pass-through does not send).
const AtaCommandProtocol* FindAtaCommand(uint8_t code);
// Bytes a command with this count register moves.
uint32_t DataBytes(const AtaCommandProtocol& command, uint8_t count);
