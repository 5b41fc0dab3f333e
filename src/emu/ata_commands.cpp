// Command dispatch and the commands that move no sector data.
#include <algorithm>
#include <array>
#include <iterator>

#include "emu/ata_device.h"
#include "emu/identify_data.h"
#include "standard/ata_codes.h"
#include "standard/ata_protocols.h"

namespace {
constexpr uint8_t kPorKey = 0x74;
constexpr uint8_t kPorSingle = 0x78;
constexpr uint8_t kPorMaster = 0xB8;
constexpr uint8_t kPorSlave = 0x38;

}  // namespace

const AtaDevice::CommandRow* AtaDevice::FindCommandRow(uint8_t code) {
  static constexpr CommandRow kRows[] = {
      {kIdentify, &AtaDevice::CommandIdentify, nullptr},
      {kReadSectors, &AtaDevice::CommandReadSectors, &AtaDevice::ReadNextBlock},
      {kReadSectorsExt, &AtaDevice::CommandReadSectors, &AtaDevice::ReadNextBlock},
      {kReadMultiple, &AtaDevice::CommandReadMultiple, &AtaDevice::ReadNextBlock},
      {kReadMultipleExt, &AtaDevice::CommandReadMultiple, &AtaDevice::ReadNextBlock},
      {kReadVerify, &AtaDevice::Verify, nullptr},
      {kReadVerifyExt, &AtaDevice::Verify, nullptr},
      {kWriteSectors, &AtaDevice::StartWrite, &AtaDevice::WriteReceived},
      {kWriteSectorsExt, &AtaDevice::StartWrite, &AtaDevice::WriteReceived},
      {kWriteMultiple, &AtaDevice::CommandWriteMultiple, &AtaDevice::WriteReceived},
      {kWriteMultipleExt, &AtaDevice::CommandWriteMultiple, &AtaDevice::WriteReceived},
      // The DMA engine takes the sectors as a host takes those of READ
      // SECTORS and WRITE SECTORS: one after the other, up to a failing one.
      {kReadDma, &AtaDevice::CommandReadDma, &AtaDevice::ReadNextBlock},
      {kReadDmaExt, &AtaDevice::CommandReadDma, &AtaDevice::ReadNextBlock},
      {kWriteDma, &AtaDevice::CommandWriteDma, &AtaDevice::WriteReceived},
      {kWriteDmaExt, &AtaDevice::CommandWriteDma, &AtaDevice::WriteReceived},
      {kFormatTrack, &AtaDevice::StartDataOut, &AtaDevice::FormatReceived},
      {kEraseSectors, &AtaDevice::Erase, nullptr},
      {kTranslateSector, &AtaDevice::StartTranslate, &AtaDevice::TranslateNext},
      {kSetMultiple, &AtaDevice::CommandSetMultiple, nullptr},
      {kInitParameters, &AtaDevice::CommandInitParameters, nullptr},
      {kExecuteDiagnostics, &AtaDevice::CommandDiagnostics, nullptr},
      {kRequestExtendedError, &AtaDevice::CommandRequestSense, nullptr},
      {kWearLevel, &AtaDevice::CommandWearLevel, nullptr},
      {kSetPorOption, &AtaDevice::CommandSetPorOption, nullptr},
      {kLock, &AtaDevice::CommandLock, nullptr},
      {kFlushCache, &AtaDevice::CommandFlushCache, nullptr},
      {kSmart, &AtaDevice::CommandSmart, nullptr},
  };
  // Looked up on every command write: an index by code, made at compile time.
  static constexpr auto kIndex = [] {
    std::array<uint8_t, 256> index{};
    index.fill(0xFF);
    for (size_t i = 0; i < std::size(kRows); ++i)
      if (index[kRows[i].Code] == 0xFF) index[kRows[i].Code] = static_cast<uint8_t>(i);
    return index;
  }();
  const uint8_t place = kIndex[code];
  return place == 0xFF ? nullptr : &kRows[place];
}

// A command written while a transfer is still pending abandons that transfer
// (sectors already accepted stay written) and runs.
void AtaDevice::RunCommand(uint8_t command) {
  command_ = command;
  EnterPhase(Phase::Idle);
  windowCount_ = 0;
  // Sectors read ahead serve only a walk of verifies with nothing between.
  if (command != kReadVerify && command != kReadVerifyExt) aheadCount_ = singlyCount_ = 0;
  pendingError_ = 0;
  addressUsed_ = false;
  const AtaCommandProtocol* known = FindAtaCommand(command);
  row_ = FindCommandRow(command);
  extended_ = known != nullptr && known->Extended;
  multiple_ = known != nullptr && known->Multiple;
  status_ = StatusDRDY | StatusDSC;
  SetBusyReads(faults_.BusyAfter(command) ? faults_.BusyReads : 0);

  const bool writes = known != nullptr && known->WritesMedium;
  if (faults_.Abort.count(command) != 0 || (locked_ && writes)) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  // A card without the 48-bit set knows none of its commands.
  if (row_ == nullptr || (extended_ && !lba48_)) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  const bool dataPhase =
      known != nullptr && (MovesDataIn(known->Protocol) || MovesDataOut(known->Protocol));
  if (dataPhase && faults_.WithholdsData(command)) {
    EnterPhase(Phase::Withheld);  // ready, no error, and no data request ever
    return;
  }
  (this->*row_->Start)();
}

void AtaDevice::CommandIdentify() {
  IdentityFields fields{physical_,      current_, model_,          serial_,
                        multipleCount_, lba48_,   !faults_.NoSmart};
  const IdentifyWords words = BuildIdentifyData(fields);
  for (size_t i = 0; i < words.size(); ++i) {
    buffer_[2 * i] = static_cast<uint8_t>(words[i]);
    buffer_[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  remaining_ = 0;
  StartDataIn(0, 512);
}

void AtaDevice::CommandReadMultiple() {
  if (multipleCount_ == 0) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
  } else {
    StartRead(multipleCount_);
  }
}

// Blocks of the multiple count as READ MULTIPLE reads them, the last one
// short; without a block size the command is aborted.
void AtaDevice::CommandWriteMultiple() {
  if (multipleCount_ == 0) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
  } else {
    StartWrite(multipleCount_);
  }
}

void AtaDevice::CommandRequestSense() {
  error_ = extendedError_;
  status_ = StatusDRDY | StatusDSC;
}

void AtaDevice::CommandWearLevel() {
  SetBusyReads(busyReads_ + kWearLevelBusyReads);
  Finish();
}

void AtaDevice::CommandSetMultiple() {
  const uint8_t count = tf_.Count;
  const bool powerOfTwo = (count & (count - 1)) == 0;
  if (count != 0 && (!powerOfTwo || count > kMaxMultipleCount)) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  multipleCount_ = count;  // 0 turns multiple mode off
  Finish();
}

void AtaDevice::CommandInitParameters() {
  const int heads = (tf_.Device & 0x0F) + 1;
  const int sectors = tf_.Count;
  if (sectors == 0) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  // A card beyond the geometry's reach translates at most the sectors of
  // its largest geometry.
  const uint64_t reach = std::min<uint64_t>(image_->TotalSectors(), physical_.TotalSectors());
  uint64_t cylinders = reach / static_cast<uint64_t>(heads * sectors);
  if (cylinders > 65535) cylinders = 65535;
  if (cylinders == 0) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  current_ = Geometry{static_cast<int>(cylinders), heads, sectors};
  Finish();
}

// The new drive number takes effect at the next reset.
void AtaDevice::CommandSetPorOption() {
  if (tf_.CylinderLow != kPorKey ||
      (tf_.Sector != kPorSingle && tf_.Sector != kPorMaster && tf_.Sector != kPorSlave)) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  porDriveNumber_ = tf_.Sector == kPorSlave ? 1 : 0;
  Finish();
}

// Registers 1 to 5 holding the drive's key (its lock-key setting) lock it
// against writes, formats and erases; five zeros unlock it. Anything else is
// refused.
void AtaDevice::CommandLock() {
  const uint8_t given[5] = {tf_.Features, tf_.Count, tf_.Sector, tf_.CylinderLow, tf_.CylinderHigh};
  bool key = true, zero = true;
  for (int i = 0; i < 5; ++i) {
    key = key && given[i] == lockKey_[i];
    zero = zero && given[i] == 0;
  }
  if (!key && !zero) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  locked_ = key && !zero;
  Finish();
}

// Only a card with a write cache knows FLUSH CACHE, and only one whose cache
// row lets it: it writes every cached sector to the medium.
void AtaDevice::CommandFlushCache() {
  if (!faults_.Fake.HasCache() || !faults_.Fake.CacheFlushes) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  if (!faults_.Fake.Flush(*image_)) {
    Fail(ErrorABRT, kExtendedWriteFailed, true);
    return;
  }
  Finish();
}
