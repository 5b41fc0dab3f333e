// Which ATA command moves how much data in which direction: the one table
// the pass-through uses to build a command and to size its data.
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

struct AtaCommandProtocol {
  uint8_t Code;
  AtaProtocol Protocol;
  DataLength Length;
  bool Multiple;  // moves blocks of the drive's multiple count
  const char* Name;
  bool Extended = false;  // a 48-bit command: count and address twice
};

// The entry of a command code, or nullptr for a command the table does not
// know (which the pass-through does not send).
const AtaCommandProtocol* FindAtaCommand(uint8_t code);
// Bytes a command with this count register moves; hobCount is the high
// half of a 48-bit command's count.
uint32_t DataBytes(const AtaCommandProtocol& command, uint8_t count, uint8_t hobCount = 0);
