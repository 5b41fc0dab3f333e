// Which ATA command moves how much data in which direction, whether it is a
// 48-bit command, which 48-bit command is its long form and whether it
// changes the medium: the one table the pass-through builds and sizes its
// commands from, the emulated drive takes its commands' kinds from and the
// drive operations issue their commands by.
#pragma once

#include <cstdint>

enum class AtaProtocol : uint8_t {
  Unknown = 0,
  NonData = 3,
  PioDataIn = 4,
  PioDataOut = 5,
  // DMA moves the data through the host's bus-master engine, straight
  // between the drive and the memory set up for it; one protocol in the
  // pass-through's command block, the direction in its own bit.
  DmaDataIn = 6,
  DmaDataOut = 6 | 0x80,
};

// The protocol field of an ATA PASS-THROUGH command block.
constexpr uint8_t ProtocolField(AtaProtocol protocol) {
  return static_cast<uint8_t>(protocol) & 0x0F;
}
constexpr bool IsDma(AtaProtocol protocol) {
  return protocol == AtaProtocol::DmaDataIn || protocol == AtaProtocol::DmaDataOut;
}
constexpr bool MovesDataIn(AtaProtocol protocol) {
  return protocol == AtaProtocol::PioDataIn || protocol == AtaProtocol::DmaDataIn;
}
constexpr bool MovesDataOut(AtaProtocol protocol) {
  return protocol == AtaProtocol::PioDataOut || protocol == AtaProtocol::DmaDataOut;
}

enum class DataLength : uint8_t {
  None,          // no data phase
  OneSector,     // 512 bytes whatever the count register holds
  CountSectors,  // count register x 512 bytes, count 0 meaning 256 (65,536
                 // for a 48-bit command, whose count has two halves)
};

// The flags of a command's row.
enum AtaCommandFlag : uint8_t {
  kMultipleBlocks = 1,  // moves blocks of the drive's multiple count
  kLba48 = 2,           // a 48-bit command: count and address twice
  kWritesMedium = 4,    // changes the stored sectors
};

// One row per command: the standard's facts about it, which the
// pass-through, the emulated drive and the drive operations all take from
// here. ExtendedForm is the code of the 48-bit command that does the same
// for sectors beyond the 28-bit reach (0: none).
struct AtaCommandProtocol {
  uint8_t Code;
  AtaProtocol Protocol;
  DataLength Length;
  bool Multiple;  // moves blocks of the drive's multiple count
  const char* Name;
  bool Extended = false;      // a 48-bit command: count and address twice
  bool WritesMedium = false;  // changes the stored sectors
  uint8_t ExtendedForm = 0;
};

constexpr AtaCommandProtocol AtaCommandRow(uint8_t code, const char* name, AtaProtocol protocol,
                                           DataLength length, uint8_t flags = 0,
                                           uint8_t extendedForm = 0) {
  return {code,
          protocol,
          length,
          (flags & kMultipleBlocks) != 0,
          name,
          (flags & kLba48) != 0,
          (flags & kWritesMedium) != 0,
          extendedForm};
}

// The entry of a command code, or nullptr for a command the table does not
// know (which the pass-through does not send).
const AtaCommandProtocol* FindAtaCommand(uint8_t code);
// The same for the command as the features register makes it: a command
// such as SMART moves data or none by its subcommand.
const AtaCommandProtocol* FindAtaCommandForm(uint8_t code, uint8_t features);
// The entry of a command the tool itself issues, which the table always
// holds.
const AtaCommandProtocol& AtaCommand(uint8_t code);
// Bytes a command with this count register moves; hobCount is the high
// half of a 48-bit command's count.
uint32_t DataBytes(const AtaCommandProtocol& command, uint8_t count, uint8_t hobCount = 0);
