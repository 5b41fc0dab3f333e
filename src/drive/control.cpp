#include "drive/control.h"

#include <cstring>
#include <span>

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/task_file_read.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "platform/clock/clock.h"
#include "standard/ata_codes.h"
#include "standard/ata_protocols.h"

namespace {
constexpr int32_t kSetMultipleIdleCount = 20000;
constexpr int32_t kInitParametersIdleCount = 10000;
constexpr int32_t kDiagnosticsIdleCount = 20000;
constexpr int32_t kExtendedErrorIdleCount = 10000;
constexpr int32_t kWearLevelBusyCount = 2000;
constexpr int32_t kWearLevelIdleCount = 60000;
constexpr int32_t kPorOptionIdleCount = 10000;
// At one millisecond a poll, the drive has at least 31 seconds to leave BSY.
constexpr int32_t kResetPollCount = 31000;

constexpr uint8_t kControlResetOn = 0x0C;   // SRST with bit 3
constexpr uint8_t kControlResetOff = 0x08;  // bit 3 alone
constexpr uint32_t kConfigOptionRegister = 0x200;
constexpr uint8_t kConfigHoldInReset = 0x80;

constexpr uint16_t kFixedDriveHeadPort = 0x1F6;
constexpr uint16_t kFixedCylinderLowPort = 0x1F4;
constexpr uint16_t kFixedDataPort = 0x1F0;

// Drive 1 with head 5 gives A0h + 10h + 5 = B5h. The mask keeps head bits out of the drive bit;
// drive must be 0 or 1, as 2 would carry into bit 6.
uint8_t SelectValue(uint8_t drive, uint8_t headBits = 0) {
  return static_cast<uint8_t>(0xA0 + 16 * drive + (headBits & 0x0F));
}

uint16_t ErrorRegister() { return ReadRegister(RegError); }

void WriteConfigOption(uint8_t value) {
  SsWritePort(Drive.Adapter, Drive.Socket, kSsAttributeAccess, kConfigOptionRegister, value);
}
}  // namespace

uint16_t IdentifyDrive(uint8_t drive, uint8_t* slot) {
  std::memset(slot, 0, kIdentifySlotSize);
  WriteRegister(RegDriveHead, SelectValue(drive));
  WriteRegister(RegDriveHead, SelectValue(drive));
  WriteRegister(RegCommand, kIdentify);
  if (!WaitNotBusy(Drive.TimeoutCount)) return TimeoutResult();
  ReadDataWords(kIdentifySlotSize, std::span<uint8_t>(slot, kIdentifySlotSize));
  return ResultOk;
}

void LoadGeometry(uint8_t drive) {
  if (drive > 1) return;
  const uint8_t* slot = Drive.IdentifyTable[drive];
  Drive.MaxCylinder = static_cast<uint16_t>(slot[2] | (slot[3] << 8));
  Drive.MaxHead = slot[6];
  Drive.MaxSector = slot[12];
  Drive.GeometrySet = true;
}

uint16_t SetMultipleMode(uint8_t count) {
  WriteRegister(RegSectorCount, count);
  WriteRegister(RegCommand, kSetMultiple);
  Drive.MultipleCount = count;
  if (WaitIdle(kSetMultipleIdleCount) != 0) return ResultOk;
  Drive.MultipleCount = 1;
  return TimeoutResult();
}

uint16_t InitDriveParameters(uint8_t drive, uint8_t highestHead, uint8_t sectors) {
  WriteRegister(RegDriveHead, SelectValue(drive, highestHead));
  WriteRegister(RegSectorCount, sectors);
  WriteRegister(RegCommand, kInitParameters);
  if (WaitIdle(kInitParametersIdleCount) == 0) return TimeoutResult();
  if ((ReadRegister(RegStatus) & StatusERR) == 0) return ResultOk;
  // ERR with a zero error register must still read as a failure, hence the substitute code.
  uint16_t error = ErrorRegister();
  return error != 0 ? error : ResultErrorWithoutCode;
}

uint16_t IssueNonData(uint8_t code, std::span<const RegisterWrite> writes, int32_t idleCount,
                      AtaTaskRegisters* output) {
  // A command whose subcommand decides its protocol (SMART) is looked up
  // with the features written.
  uint8_t features = 0;
  for (const RegisterWrite& write : writes)
    if (write.Register == RegError) features = write.Value;
  const AtaCommandProtocol* form = FindAtaCommandForm(code, features);
  if (form == nullptr || form->Protocol != AtaProtocol::NonData) return ResultRefused;
  const AtaCommandProtocol& command = *form;
  for (const RegisterWrite& write : writes) WriteRegister(write.Register, write.Value);
  WriteRegister(RegCommand, code);
  const bool idle = WaitIdle(idleCount) != 0;
  if (output != nullptr) *output = ReadTaskFile(command.Extended);
  if (!idle) return TimeoutResult();
  return output != nullptr ? output->Features : ErrorRegister();
}

// This command leaves a diagnostic code in the error register, 01h for a drive that passed, so a
// nonzero result is not in itself a failure.
uint16_t ExecuteDiagnostics(uint8_t drive) {
  const RegisterWrite select[] = {{RegDriveHead, SelectValue(drive)}};
  return IssueNonData(kExecuteDiagnostics, select, kDiagnosticsIdleCount);
}

uint16_t RequestExtendedError() {
  return IssueNonData(kRequestExtendedError, {}, kExtendedErrorIdleCount);
}

uint16_t WearLevel(uint8_t drive, uint8_t level) {
  WriteRegister(RegDriveHead, SelectValue(drive, level));
  WriteRegister(RegCommand, kWearLevel);
  // BSY must first be seen to rise; waiting for idle straight away could take the state before the
  // command for its end.
  if (WaitBusy(kWearLevelBusyCount) == 0) return WearLevelFailed;
  int32_t left = WaitIdle(kWearLevelIdleCount);
  if (left == 0) return WearLevelFailed;
  // What is left of the 60000 count fits in 16 bits; a larger kWearLevelIdleCount must stay within
  // 65535.
  return static_cast<uint16_t>(left);
}

uint16_t SetPorOption(uint8_t mode) {
  static constexpr uint8_t kModeValues[] = {0x78, 0xB8, 0x38};
  // A mode without a value leaves the sector number register as it was.
  const bool known = mode < sizeof kModeValues;
  const RegisterWrite writes[] = {{RegCylinderLow, 0x74},
                                  {RegSectorNumber, known ? kModeValues[mode] : uint8_t{0}}};
  return IssueNonData(kSetPorOption, std::span(writes).first(known ? 2 : 1), kPorOptionIdleCount);
}

uint16_t LockDrive(uint8_t flag) {
  for (uint16_t reg = RegError; reg <= RegCylinderHigh; ++reg) {
    WriteRegister(reg, flag == 1 ? Drive.LockPattern[reg - RegError] : 0);
  }
  WriteRegister(RegDriveHead, SelectValue(0));
  WriteRegister(RegCommand, kLock);
  return ResultOk;
}

uint16_t SoftReset() {
  const bool card = Drive.Access == DriveAccess::SocketServices || SsDriverPresent();
  if (card) WriteConfigOption(kConfigHoldInReset);
  WriteRegister(Drive.ControlRegister, kControlResetOn);
  SleepMilliseconds(10);
  WriteRegister(Drive.ControlRegister, kControlResetOff);
  if (card) WriteConfigOption(0);
  for (int32_t polls = 0; (ReadRegister(RegStatus) & StatusBSY) != 0; ++polls) {
    if (polls >= kResetPollCount) return ResultTimeout;
    SleepMilliseconds(1);
  }
  return ResultOk;
}

void ResetPortSequence() {
  WritePortByte(kFixedDriveHeadPort, 0xB0);
  WritePortByte(kFixedDriveHeadPort, 0xB0);
  WritePortWord(kFixedCylinderLowPort, 0xFFF0);
  // The word read here is the base of the next writes and is put back at the end: 1230h goes out
  // as 1235h, then 1335h, and after a second as 1230h.
  uint16_t saved = ReadPortWord(kFixedDataPort);
  WritePortWord(kFixedDataPort, saved | 0x0005);
  WritePortWord(kFixedDataPort, saved | 0x0105);
  SleepMilliseconds(1000);
  WritePortWord(kFixedDataPort, saved);
}
