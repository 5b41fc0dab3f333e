/*
 * Looks up how an ATA command moves its data and how many bytes that makes. Each row of a constant
 * table ties a command code to its protocol, a length rule, a flag set for the READ and WRITE
 * MULTIPLE transfers, and a name. FindAtaCommand picks the row, and DataBytes combines that row
 * with the sector count. Nothing here changes at run time, so the lookup only has to come before
 * the size.
 */
#include "platform/ata_protocols.h"

namespace {
using enum AtaProtocol;
using enum DataLength;

// EXECUTE DEVICE DIAGNOSTIC has its own protocol in the standard, which the
// kernel refuses; as a non-data command it reaches the drive and returns
// its code in the error register.
constexpr AtaCommandProtocol kCommands[] = {
    {0x03, NonData, None, false, "REQUEST SENSE"},
    {0x10, NonData, None, false, "RECALIBRATE"},
    {0x20, PioDataIn, CountSectors, false, "READ SECTORS"},
    {0x21, PioDataIn, CountSectors, false, "READ SECTORS WITHOUT RETRY"},
    {0x30, PioDataOut, CountSectors, false, "WRITE SECTORS"},
    {0x31, PioDataOut, CountSectors, false, "WRITE SECTORS WITHOUT RETRY"},
    {0x38, PioDataOut, CountSectors, false, "WRITE WITHOUT ERASE"},
    {0x40, NonData, None, false, "READ VERIFY SECTORS"},
    {0x41, NonData, None, false, "READ VERIFY WITHOUT RETRY"},
    {0x50, PioDataOut, OneSector, false, "FORMAT TRACK"},
    {0x70, NonData, None, false, "SEEK"},
    {0x87, PioDataIn, CountSectors, false, "TRANSLATE SECTOR"},
    {0x89, NonData, None, false, "LOCK"},
    {0x90, NonData, None, false, "EXECUTE DEVICE DIAGNOSTIC"},
    {0x91, NonData, None, false, "INITIALIZE DEVICE PARAMETERS"},
    {0xC0, NonData, None, false, "ERASE SECTORS"},
    {0xC4, PioDataIn, CountSectors, true, "READ MULTIPLE"},
    {0xC5, PioDataOut, CountSectors, true, "WRITE MULTIPLE"},
    {0xC6, NonData, None, false, "SET MULTIPLE MODE"},
    {0xCD, PioDataOut, CountSectors, true, "WRITE MULTIPLE WITHOUT ERASE"},
    {0xE0, NonData, None, false, "STANDBY IMMEDIATE"},
    {0xE1, NonData, None, false, "IDLE IMMEDIATE"},
    {0xE2, NonData, None, false, "STANDBY"},
    {0xE3, NonData, None, false, "IDLE"},
    {0xE4, PioDataIn, OneSector, false, "READ BUFFER"},
    {0xE5, NonData, None, false, "CHECK POWER MODE"},
    {0xE6, NonData, None, false, "SLEEP"},
    {0xE7, NonData, None, false, "FLUSH CACHE"},
    {0xE8, PioDataOut, OneSector, false, "WRITE BUFFER"},
    {0xEC, PioDataIn, OneSector, false, "IDENTIFY DEVICE"},
    {0xEF, NonData, None, false, "SET FEATURES"},
    {0xF5, NonData, None, false, "WEAR LEVEL"},
    {0xF7, NonData, None, false, "SET POR OPTION"},
};
}  // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. A code without a row, such as 0x00, gives nullptr, which has to be tested before the row
// is passed to DataBytes by reference.
const AtaCommandProtocol* FindAtaCommand(uint8_t code) {
  for (const AtaCommandProtocol& command : kCommands) {
    if (command.Code == code) return &command;
  }
  return nullptr;
}

uint32_t DataBytes(const AtaCommandProtocol& command, uint8_t count) {
  switch (command.Length) {
    // READ VERIFY SECTORS lands here too: its count says how many sectors to check, but no data
    // crosses to the host.
    case DataLength::None: return 0;
    case DataLength::OneSector: return 512;
    // The count is 8 bits wide and ATA uses 0 for 256 sectors: 0 gives 131072 bytes, 1 gives 512,
    // 255 gives 130560.
    case DataLength::CountSectors: return (count == 0 ? 256u : count) * 512u;
  }
  return 0;
}
