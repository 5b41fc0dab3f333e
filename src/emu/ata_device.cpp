// Registers, resets and the data register of the emulated drive.
#include "emu/ata_device.h"

#include <algorithm>
#include <cstring>

#include "standard/ata_codes.h"

namespace {
constexpr uint8_t kReady = StatusDRDY | StatusDSC;
}  // namespace

AtaDevice::AtaDevice(std::unique_ptr<DiskImage> image, AtaDeviceSettings settings)
    : image_(std::move(image)),
      physical_(settings.Physical),
      current_(settings.Physical),
      faults_(std::move(settings.Faults)),
      model_(std::move(settings.Model)),
      serial_(std::move(settings.Serial)),
      driveNumber_(settings.DriveNumber),
      porDriveNumber_(static_cast<uint8_t>(settings.DriveNumber)),
      buffer_(kMaxBlockSectors * 512),
      lockKey_(settings.LockKey),
      writeCounts_(settings.Physical.TotalSectors()) {
  Reset(true);
}

uint32_t AtaDevice::WriteCount(uint32_t lba) const { return writeCounts_.Count(lba); }

uint8_t AtaDevice::Status() {
  if (InReset()) return StatusBSY;
  if (busyReads_ > 0) {
    SetBusyReads(busyReads_ - 1);
    return StatusBSY;
  }
  return status_;
}

uint8_t AtaDevice::ReadRegister(int reg) {
  switch (reg) {
    case 1:
      return error_;
    case 2:
      return count_;
    case 3:
      return sector_;
    case 4:
      return cylLow_;
    case 5:
      return cylHigh_;
    case 6:
      return static_cast<uint8_t>(driveHead_ | 0xA0);  // obsolete bits read 1
    case 7:
      return Status();
    default:
      return 0xFF;
  }
}

uint8_t AtaDevice::ReadAltStatus() { return Status(); }

void AtaDevice::WriteRegister(int reg, uint8_t value) {
  if (InReset()) return;
  switch (reg) {
    case 1:
      features_ = value;
      break;
    case 2:
      count_ = value;
      break;
    case 3:
      sector_ = value;
      break;
    case 4:
      cylLow_ = value;
      break;
    case 5:
      cylHigh_ = value;
      break;
    case 6:
      driveHead_ = value;
      break;
    case 7:
      RunCommand(value);
      break;
    default:
      break;
  }
}

void AtaDevice::WriteDeviceControl(uint8_t value) {
  const bool srst = (value & ControlSRST) != 0;
  if (srst && !srst_) {
    EnterPhase(Phase::Idle);  // the transfer in progress is abandoned
  } else if (!srst && srst_) {
    srst_ = false;
    Reset(false);
    return;
  }
  srst_ = srst;
}

void AtaDevice::HoldHardwareReset(bool held) {
  if (held) {
    hardwareReset_ = true;
    EnterPhase(Phase::Idle);
  } else if (hardwareReset_) {
    hardwareReset_ = false;
    Reset(true);
  }
}

// A soft reset keeps the translation; a hardware reset (power-on, or the
// card's reset) returns to the drive's own geometry. Both leave multiple
// mode off and take on the drive number chosen by SET POR OPTION.
void AtaDevice::Reset(bool hardware) {
  if (hardware) current_ = physical_;
  EnterPhase(Phase::Idle);
  windowCount_ = 0;
  aheadCount_ = singlyCount_ = 0;
  SetBusyReads(0);
  multipleCount_ = 0;
  driveNumber_ = porDriveNumber_;
  answersTo_ = Present() ? static_cast<uint8_t>(driveNumber_ << 4) : 0xFF;
  error_ = 0x01;  // diagnostic code: no error
  count_ = 1;
  sector_ = 1;
  cylLow_ = 0;
  cylHigh_ = 0;
  driveHead_ = 0;
  features_ = 0;
  status_ = kReady;
  extendedError_ = kExtendedNone;
}

void AtaDevice::ReadDataWords(uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (position_ >= readLimit_) {
      std::memset(bytes, 0, 2 * count);
      return;
    }
    const size_t words = std::min<size_t>(count, (readLimit_ - position_) / 2);
    std::memcpy(bytes, buffer_.data() + position_, 2 * words);
    bytes += 2 * words;
    count -= words;
    position_ += static_cast<uint32_t>(2 * words);
    if (position_ >= readLimit_) DataInDone();
  }
}

void AtaDevice::WriteDataWords(const uint8_t* bytes, size_t count) {
  while (count > 0 && position_ < writeLimit_) {
    const size_t words = std::min<size_t>(count, (writeLimit_ - position_) / 2);
    std::memcpy(buffer_.data() + position_, bytes, 2 * words);
    bytes += 2 * words;
    count -= words;
    position_ += static_cast<uint32_t>(2 * words);
    if (position_ >= writeLimit_) DataOutDone();
  }
}

uint8_t AtaDevice::DriveAddress() const {
  // Bit 7 floats high; bits 0-1 are the inverted drive selects, bits 2-5 the
  // inverted head, bit 6 the inverted write gate (never active here).
  const uint8_t head = driveHead_ & 0x0F;
  const uint8_t selects = Selected() ? (driveNumber_ == 0 ? 0x02 : 0x01) : 0x03;
  return static_cast<uint8_t>(0x80 | 0x40 | ((~head & 0x0F) << 2) | selects);
}

void AtaDevice::Finish() {
  EnterPhase(Phase::Idle);
  error_ = 0;
  status_ = kReady;
  extendedError_ = kExtendedNone;
}

void AtaDevice::Fail(uint8_t errorBits, uint8_t extended, bool writeFault) {
  EnterPhase(Phase::Idle);
  error_ = errorBits;
  status_ = static_cast<uint8_t>(kReady | StatusERR | (writeFault ? StatusDF : 0));
  extendedError_ = extended;
}

void AtaDevice::StartDataIn(uint32_t offset, uint32_t bytes) {
  position_ = offset;
  end_ = offset + bytes;
  EnterPhase(Phase::DataIn);
  status_ = kReady | StatusDRQ;
}

// A WRITE's sectors follow each other in the buffer until the command ends.
void AtaDevice::StartDataOut() {
  position_ = gatheredCount_ * 512;
  end_ = position_ + 512;
  EnterPhase(Phase::DataOut);
  status_ = kReady | StatusDRQ;
}

uint8_t AtaDevice::RunDiagnostics() {
  if (InReset()) return error_;
  if (faults_.Abort.count(kExecuteDiagnostics) != 0) {
    command_ = kExecuteDiagnostics;
    SetBusyReads(faults_.BusyAfter(kExecuteDiagnostics) ? faults_.BusyReads : 0);
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return error_;
  }
  EnterPhase(Phase::Idle);
  count_ = 1;
  sector_ = 1;
  cylLow_ = 0;
  cylHigh_ = 0;
  driveHead_ = 0;
  error_ = static_cast<uint8_t>(faults_.DiagnosticCode);
  status_ = kReady;
  extendedError_ = kExtendedNone;
  if (faults_.BusyAfter(0x90)) SetBusyReads(faults_.BusyReads);
  return error_;
}
