#include "standard/ata_protocols.h"

#include "standard/ata_codes.h"

namespace {
using enum AtaProtocol;
using enum DataLength;

// EXECUTE DEVICE DIAGNOSTIC has its own protocol in the standard, which the
// kernel refuses; as a non-data command it reaches the drive and returns
// its code in the error register.
constexpr AtaCommandProtocol kCommands[] = {
    {kRequestExtendedError, NonData, None, false, "REQUEST SENSE"},
    {0x10, NonData, None, false, "RECALIBRATE"},
    {kReadSectors, PioDataIn, CountSectors, false, "READ SECTORS"},
    {0x21, PioDataIn, CountSectors, false, "READ SECTORS WITHOUT RETRY"},
    {kReadSectorsExt, PioDataIn, CountSectors, false, "READ SECTORS EXT", true},
    {kReadMultipleExt, PioDataIn, CountSectors, true, "READ MULTIPLE EXT", true},
    {kWriteSectors, PioDataOut, CountSectors, false, "WRITE SECTORS"},
    {0x31, PioDataOut, CountSectors, false, "WRITE SECTORS WITHOUT RETRY"},
    {kWriteSectorsExt, PioDataOut, CountSectors, false, "WRITE SECTORS EXT", true},
    {kWriteMultipleExt, PioDataOut, CountSectors, true, "WRITE MULTIPLE EXT", true},
    {0x38, PioDataOut, CountSectors, false, "WRITE WITHOUT ERASE"},
    {kReadVerify, NonData, None, false, "READ VERIFY SECTORS"},
    {0x41, NonData, None, false, "READ VERIFY WITHOUT RETRY"},
    {kReadVerifyExt, NonData, None, false, "READ VERIFY SECTORS EXT", true},
    {kFormatTrack, PioDataOut, OneSector, false, "FORMAT TRACK"},
    {0x70, NonData, None, false, "SEEK"},
    {kTranslateSector, PioDataIn, CountSectors, false, "TRANSLATE SECTOR"},
    {kLock, NonData, None, false, "LOCK"},
    {kExecuteDiagnostics, NonData, None, false, "EXECUTE DEVICE DIAGNOSTIC"},
    {kInitParameters, NonData, None, false, "INITIALIZE DEVICE PARAMETERS"},
    {kEraseSectors, NonData, None, false, "ERASE SECTORS"},
    {kReadMultiple, PioDataIn, CountSectors, true, "READ MULTIPLE"},
    {kWriteMultiple, PioDataOut, CountSectors, true, "WRITE MULTIPLE"},
    {kSetMultiple, NonData, None, false, "SET MULTIPLE MODE"},
    {kReadDma, DmaDataIn, CountSectors, false, "READ DMA"},
    {kWriteDma, DmaDataOut, CountSectors, false, "WRITE DMA"},
    {kReadDmaExt, DmaDataIn, CountSectors, false, "READ DMA EXT", true},
    {kWriteDmaExt, DmaDataOut, CountSectors, false, "WRITE DMA EXT", true},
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
    {kIdentify, PioDataIn, OneSector, false, "IDENTIFY DEVICE"},
    {kSetFeatures, NonData, None, false, "SET FEATURES"},
    {kWearLevel, NonData, None, false, "WEAR LEVEL"},
    {kSetPorOption, NonData, None, false, "SET POR OPTION"},
};
}  // namespace

const AtaCommandProtocol* FindAtaCommand(uint8_t code) {
  for (const AtaCommandProtocol& command : kCommands) {
    if (command.Code == code) return &command;
  }
  return nullptr;
}

uint32_t DataBytes(const AtaCommandProtocol& command, uint8_t count, uint8_t hobCount) {
  switch (command.Length) {
    case DataLength::None:
      return 0;
    case DataLength::OneSector:
      return 512;
    case DataLength::CountSectors:
      if (command.Extended) {
        const uint32_t sectors = static_cast<uint32_t>(hobCount) << 8 | count;
        return (sectors == 0 ? 65536u : sectors) * 512u;
      }
      return (count == 0 ? 256u : count) * 512u;
  }
  return 0;
}
