#include "standard/ata_protocols.h"

#include <array>
#include <iterator>

#include "standard/ata_codes.h"

namespace {
using enum AtaProtocol;
using enum DataLength;

// EXECUTE DEVICE DIAGNOSTIC has its own protocol in the standard, which the
// kernel refuses; as a non-data command it reaches the drive and returns
// its code in the error register.
constexpr AtaCommandProtocol kCommands[] = {
    AtaCommandRow(kRequestExtendedError, "REQUEST SENSE", NonData, None),
    AtaCommandRow(0x10, "RECALIBRATE", NonData, None),
    AtaCommandRow(kReadSectors, "READ SECTORS", PioDataIn, CountSectors, 0, kReadSectorsExt),
    AtaCommandRow(0x21, "READ SECTORS WITHOUT RETRY", PioDataIn, CountSectors),
    AtaCommandRow(kReadSectorsExt, "READ SECTORS EXT", PioDataIn, CountSectors, kLba48),
    AtaCommandRow(kReadMultipleExt, "READ MULTIPLE EXT", PioDataIn, CountSectors,
                  kMultipleBlocks | kLba48),
    AtaCommandRow(kWriteSectors, "WRITE SECTORS", PioDataOut, CountSectors, kWritesMedium,
                  kWriteSectorsExt),
    AtaCommandRow(0x31, "WRITE SECTORS WITHOUT RETRY", PioDataOut, CountSectors, kWritesMedium),
    AtaCommandRow(kWriteSectorsExt, "WRITE SECTORS EXT", PioDataOut, CountSectors,
                  kLba48 | kWritesMedium),
    AtaCommandRow(kWriteMultipleExt, "WRITE MULTIPLE EXT", PioDataOut, CountSectors,
                  kMultipleBlocks | kLba48 | kWritesMedium),
    AtaCommandRow(0x38, "WRITE WITHOUT ERASE", PioDataOut, CountSectors, kWritesMedium),
    AtaCommandRow(kReadVerify, "READ VERIFY SECTORS", NonData, None, 0, kReadVerifyExt),
    AtaCommandRow(0x41, "READ VERIFY WITHOUT RETRY", NonData, None),
    AtaCommandRow(kReadVerifyExt, "READ VERIFY SECTORS EXT", NonData, None, kLba48),
    AtaCommandRow(kFormatTrack, "FORMAT TRACK", PioDataOut, OneSector, kWritesMedium),
    AtaCommandRow(0x70, "SEEK", NonData, None),
    AtaCommandRow(kTranslateSector, "TRANSLATE SECTOR", PioDataIn, CountSectors),
    AtaCommandRow(kLock, "LOCK", NonData, None),
    AtaCommandRow(kExecuteDiagnostics, "EXECUTE DEVICE DIAGNOSTIC", NonData, None),
    AtaCommandRow(kInitParameters, "INITIALIZE DEVICE PARAMETERS", NonData, None),
    AtaCommandRow(kEraseSectors, "ERASE SECTORS", NonData, None, kWritesMedium),
    AtaCommandRow(kReadMultiple, "READ MULTIPLE", PioDataIn, CountSectors, kMultipleBlocks,
                  kReadMultipleExt),
    AtaCommandRow(kWriteMultiple, "WRITE MULTIPLE", PioDataOut, CountSectors,
                  kMultipleBlocks | kWritesMedium, kWriteMultipleExt),
    AtaCommandRow(kSetMultiple, "SET MULTIPLE MODE", NonData, None),
    // SMART reads one sector of data; its RETURN STATUS (a form of its own,
    // below) moves none.
    AtaCommandRow(kSmart, "SMART", PioDataIn, OneSector),
    AtaCommandRow(kReadDma, "READ DMA", DmaDataIn, CountSectors, 0, kReadDmaExt),
    AtaCommandRow(kWriteDma, "WRITE DMA", DmaDataOut, CountSectors, kWritesMedium, kWriteDmaExt),
    AtaCommandRow(kReadDmaExt, "READ DMA EXT", DmaDataIn, CountSectors, kLba48),
    AtaCommandRow(kWriteDmaExt, "WRITE DMA EXT", DmaDataOut, CountSectors, kLba48 | kWritesMedium),
    AtaCommandRow(0xCD, "WRITE MULTIPLE WITHOUT ERASE", PioDataOut, CountSectors,
                  kMultipleBlocks | kWritesMedium),
    AtaCommandRow(0xE0, "STANDBY IMMEDIATE", NonData, None),
    AtaCommandRow(0xE1, "IDLE IMMEDIATE", NonData, None),
    AtaCommandRow(0xE2, "STANDBY", NonData, None),
    AtaCommandRow(0xE3, "IDLE", NonData, None),
    AtaCommandRow(0xE4, "READ BUFFER", PioDataIn, OneSector),
    AtaCommandRow(0xE5, "CHECK POWER MODE", NonData, None),
    AtaCommandRow(0xE6, "SLEEP", NonData, None),
    AtaCommandRow(0xE7, "FLUSH CACHE", NonData, None),
    AtaCommandRow(0xE8, "WRITE BUFFER", PioDataOut, OneSector),
    AtaCommandRow(kIdentify, "IDENTIFY DEVICE", PioDataIn, OneSector),
    AtaCommandRow(kSetFeatures, "SET FEATURES", NonData, None),
    AtaCommandRow(kWearLevel, "WEAR LEVEL", NonData, None),
    AtaCommandRow(kSetPorOption, "SET POR OPTION", NonData, None),
};

// Every command write looks its code up: an index by code, made from the
// table at compile time, answers at once.
constexpr auto kCommandIndex = [] {
  std::array<uint8_t, 256> index{};
  index.fill(0xFF);
  for (size_t i = 0; i < std::size(kCommands); ++i)
    if (index[kCommands[i].Code] == 0xFF) index[kCommands[i].Code] = static_cast<uint8_t>(i);
  return index;
}();
static_assert(std::size(kCommands) < 0xFF, "the index holds a row's place in one byte");

// Commands whose protocol the features register decides: the forms that
// differ from the command's row above.
struct FeatureForm {
  uint8_t Features;
  AtaCommandProtocol Command;
};
constexpr FeatureForm kFeatureForms[] = {
    {kSmartReturnStatus, AtaCommandRow(kSmart, "SMART RETURN STATUS", NonData, None)},
};
}  // namespace

const AtaCommandProtocol* FindAtaCommandForm(uint8_t code, uint8_t features) {
  for (const FeatureForm& form : kFeatureForms) {
    if (form.Command.Code == code && form.Features == features) return &form.Command;
  }
  return FindAtaCommand(code);
}

const AtaCommandProtocol* FindAtaCommand(uint8_t code) {
  const uint8_t place = kCommandIndex[code];
  return place == 0xFF ? nullptr : &kCommands[place];
}

// The fallback row is static so that the returned reference outlives the call. Its Code is 0, not
// the code asked for, and its Length of None makes DataBytes return 0 for it.
const AtaCommandProtocol& AtaCommand(uint8_t code) {
  // A code the table does not know has no protocol, which every operation
  // refuses to issue.
  static constexpr AtaCommandProtocol kUnknown = AtaCommandRow(0, "UNKNOWN", Unknown, None);
  const AtaCommandProtocol* command = FindAtaCommand(code);
  return command != nullptr ? *command : kUnknown;
}

// Length alone decides whether the count matters: READ VERIFY SECTORS names sectors in its count
// but transfers none to the host, so it gives 0. The block size of the multiple commands plays no
// part, as it groups the sectors without changing their number.
uint32_t DataBytes(const AtaCommandProtocol& command, uint8_t count, uint8_t hobCount) {
  switch (command.Length) {
    case DataLength::None:
      return 0;
    case DataLength::OneSector:
      // A count of 0 still gives 512 here, as for IDENTIFY DEVICE.
      return 512;
    case DataLength::CountSectors:
      if (command.Extended) {
        // The halves are joined before the test for zero: hobCount 1 with count 0 is 256 sectors,
        // or 131,072 bytes, and only both halves at 0 stand for the maximum.
        const uint32_t sectors = static_cast<uint32_t>(hobCount) << 8 | count;
        // The largest result, 65,536 x 512 = 33,554,432 bytes, fits easily in 32 bits.
        return (sectors == 0 ? 65536u : sectors) * 512u;
      }
      // hobCount is ignored for a 28-bit command. Count 8 gives 4,096 bytes and count 0 gives
      // 131,072.
      return (count == 0 ? 256u : count) * 512u;
  }
  // Reached only if Length holds a value outside the enumeration, since each named value returns
  // above.
  return 0;
}
