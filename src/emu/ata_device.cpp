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
      lbaSectors_(image_->TotalSectors()),
      lba48_(settings.Lba48),
      physical_(settings.Physical),
      current_(settings.Physical),
      faults_(std::move(settings.Faults)),
      model_(std::move(settings.Model)),
      serial_(std::move(settings.Serial)),
      driveNumber_(settings.DriveNumber),
      porDriveNumber_(static_cast<uint8_t>(settings.DriveNumber)),
      buffer_(kMaxBlockSectors * 512),
      lockKey_(settings.LockKey),
      writeCounts_(image_->TotalSectors()) {
  Reset(true);
}

uint32_t AtaDevice::WriteCount(uint64_t lba) const { return writeCounts_.Count(lba); }

uint8_t AtaDevice::Status() {
  if (InReset()) return StatusBSY;
  if (busyReads_ > 0) {
    SetBusyReads(busyReads_ - 1);
    return StatusBSY;
  }
  return status_;
}

// With HOB set in device control, registers 2 to 5 give their previous
// content: the high halves of a 48-bit address and count. Register 1 then
// gives the previous features byte, as QEMU's drives do.
uint8_t AtaDevice::ReadRegister(int reg) {
  const bool hob = lba48_ && (control_ & kControlHob) != 0;
  switch (reg) {
    case 1:
      return hob ? tf_.HobFeatures : error_;
    case 2:
      return hob ? tf_.HobCount : tf_.Count;
    case 3:
      return hob ? tf_.HobSector : tf_.Sector;
    case 4:
      return hob ? tf_.HobCylinderLow : tf_.CylinderLow;
    case 5:
      return hob ? tf_.HobCylinderHigh : tf_.CylinderHigh;
    case 6:
      return static_cast<uint8_t>(tf_.Device | 0xA0);  // obsolete bits read 1
    case 7:
      return Status();
    default:
      return 0xFF;
  }
}

uint8_t AtaDevice::ReadAltStatus() { return Status(); }

// Registers 1 to 5 keep what they held before a write as their previous
// content, which a 48-bit command takes as the high half. A write to any
// register clears HOB.
void AtaDevice::WriteRegister(int reg, uint8_t value) {
  if (InReset()) return;
  control_ = static_cast<uint8_t>(control_ & ~kControlHob);
  if (WriteTaskRegister(tf_, reg, value)) return;
  switch (reg) {
    case 7:
      RunCommand(value);
      break;
    default:
      break;
  }
}

void AtaDevice::WriteDeviceControl(uint8_t value) {
  control_ = value;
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
  tf_.Count = 1;
  tf_.Sector = 1;
  tf_.CylinderLow = 0;
  tf_.CylinderHigh = 0;
  tf_ = AtaTaskRegisters{};
  tf_.Count = 1;
  tf_.Sector = 1;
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
  const uint8_t head = tf_.Device & 0x0F;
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
void AtaDevice::StartDataOut(uint32_t sectors) {
  position_ = gatheredCount_ * 512;
  end_ = position_ + sectors * 512;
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
  tf_.Count = 1;
  tf_.Sector = 1;
  tf_.CylinderLow = 0;
  tf_.CylinderHigh = 0;
  tf_.Device = 0;
  error_ = static_cast<uint8_t>(faults_.DiagnosticCode);
  status_ = kReady;
  extendedError_ = kExtendedNone;
  if (faults_.BusyAfter(0x90)) SetBusyReads(faults_.BusyReads);
  return error_;
}
