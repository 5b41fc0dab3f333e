// Command dispatch and the commands that move no sector data.
#include "emu/ata_device.h"
#include "emu/identify_data.h"
#include "standard/ata_codes.h"

namespace {
constexpr uint8_t kPorKey = 0x74;
constexpr uint8_t kPorSingle = 0x78;
constexpr uint8_t kPorMaster = 0xB8;
constexpr uint8_t kPorSlave = 0x38;

bool HasDataPhase(uint8_t command) {
  return command == kReadSectors || command == kReadMultiple || command == kWriteSectors ||
         command == kFormatTrack || command == kTranslateSector || command == kIdentify ||
         command == kReadDma || command == kWriteDma;
}

bool ChangesSectors(uint8_t command) {
  return command == kWriteSectors || command == kFormatTrack || command == kEraseSectors ||
         command == kWriteDma;
}
}  // namespace

// A command written while a transfer is still pending abandons that transfer
// (sectors already accepted stay written) and runs.
void AtaDevice::RunCommand(uint8_t command) {
  command_ = command;
  EnterPhase(Phase::Idle);
  windowCount_ = 0;
  // Sectors read ahead serve only a walk of verifies with nothing between.
  if (command != kReadVerify) aheadCount_ = singlyCount_ = 0;
  pendingError_ = 0;
  addressUsed_ = false;
  status_ = StatusDRDY | StatusDSC;
  SetBusyReads(faults_.BusyAfter(command) ? faults_.BusyReads : 0);

  if (faults_.Abort.count(command) != 0 || (locked_ && ChangesSectors(command))) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  if (HasDataPhase(command) && faults_.WithholdsData(command)) {
    EnterPhase(Phase::Withheld);  // ready, no error, and no data request ever
    return;
  }
  switch (command) {
    case kIdentify: {
      IdentityFields fields{physical_, current_, model_, serial_, multipleCount_};
      const IdentifyWords words = BuildIdentifyData(fields);
      for (size_t i = 0; i < words.size(); ++i) {
        buffer_[2 * i] = static_cast<uint8_t>(words[i]);
        buffer_[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
      }
      remaining_ = 0;
      StartDataIn(0, 512);
      break;
    }
    case kReadSectors:
      StartRead(1);
      break;
    case kReadMultiple:
      if (multipleCount_ == 0) {
        Fail(ErrorABRT, kExtendedInvalidCommand);
      } else {
        StartRead(multipleCount_);
      }
      break;
    // The DMA engine takes the sectors as a host takes those of READ
    // SECTORS and WRITE SECTORS: one after the other, up to a failing one.
    case kReadDma:
      if (dmaEngine_) {
        StartRead(1);
      } else {
        Fail(ErrorABRT, kExtendedInvalidCommand);
      }
      break;
    case kWriteDma:
      if (dmaEngine_) {
        StartWrite();
      } else {
        Fail(ErrorABRT, kExtendedInvalidCommand);
      }
      break;
    case kReadVerify:
      Verify();
      break;
    case kWriteSectors:
      StartWrite();
      break;
    case kFormatTrack:
      StartDataOut();
      break;
    case kEraseSectors:
      Erase();
      break;
    case kTranslateSector:
      StartTranslate();
      break;
    case kSetMultiple:
      CommandSetMultiple();
      break;
    case kInitParameters:
      CommandInitParameters();
      break;
    case kExecuteDiagnostics:
      RunDiagnostics();
      break;
    case kRequestExtendedError:
      error_ = extendedError_;
      status_ = StatusDRDY | StatusDSC;
      break;
    case kWearLevel:
      SetBusyReads(busyReads_ + kWearLevelBusyReads);
      Finish();
      break;
    case kSetPorOption:
      CommandSetPorOption();
      break;
    case kLock:
      CommandLock();
      break;
    default:
      Fail(ErrorABRT, kExtendedInvalidCommand);
      break;
  }
}

void AtaDevice::CommandSetMultiple() {
  const uint8_t count = count_;
  const bool powerOfTwo = (count & (count - 1)) == 0;
  if (count != 0 && (!powerOfTwo || count > kMaxMultipleCount)) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  multipleCount_ = count;  // 0 turns multiple mode off
  Finish();
}

void AtaDevice::CommandInitParameters() {
  const int heads = (driveHead_ & 0x0F) + 1;
  const int sectors = count_;
  if (sectors == 0) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  uint32_t cylinders = image_->TotalSectors() / static_cast<uint32_t>(heads * sectors);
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
  if (cylLow_ != kPorKey ||
      (sector_ != kPorSingle && sector_ != kPorMaster && sector_ != kPorSlave)) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  porDriveNumber_ = sector_ == kPorSlave ? 1 : 0;
  Finish();
}

// Registers 1 to 5 holding the drive's key (its lock-key setting) lock it
// against writes, formats and erases; five zeros unlock it. Anything else is
// refused.
void AtaDevice::CommandLock() {
  const uint8_t given[5] = {features_, count_, sector_, cylLow_, cylHigh_};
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
