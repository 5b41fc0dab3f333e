#include "drive/transfers.h"

#include <algorithm>
#include <cstring>

#include "drive/dma_transfers.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/task_file_read.h"
#include "drive/waits.h"
#include "platform/clock/clock.h"
#include "standard/ata_codes.h"
#include "standard/ata_protocols.h"
#include "standard/identify_words.h"
#include "standard/task_file.h"

namespace {
constexpr int32_t kReadSetupIdleCount = 200000;
constexpr int32_t kVerifyReadyCount = 50000;
constexpr int32_t kFormatRequestCount = 50000;
constexpr int32_t kFormatIdleCount = 20000;
constexpr int32_t kEraseIdleCount = 5000;

void ClearArea(std::span<uint8_t> area) { std::memset(area.data(), 0, area.size()); }

uint8_t DriveHead(uint8_t drive, uint8_t head) {
  return static_cast<uint8_t>(0xA0 + 16 * drive + (head & 0x0F));
}

// A count of 256 goes to the drive as 0, which it takes as 256 (65,536 as
// 0 in both halves of a 48-bit command).
void WriteAddress(uint32_t count, uint8_t sector, uint16_t cylinder) {
  WriteRegister(RegSectorCount, static_cast<uint8_t>(count));
  WriteRegister(RegSectorNumber, sector);
  WriteRegister(RegCylinderLow, static_cast<uint8_t>(cylinder));
  WriteRegister(RegCylinderHigh, static_cast<uint8_t>(cylinder >> 8));
}

uint8_t LbaDevice(uint8_t drive, uint8_t high) {
  return static_cast<uint8_t>(0xE0 + 16 * drive + (high & 0x0F));
}

// A count register of 0 means 256 sectors; 256 itself is sent as 0.
uint32_t Sectors(uint32_t count) { return count == 0 ? 256u : count; }

// The most sectors one command moves: 256 by the 28-bit commands, 65,536
// by the 48-bit ones.
constexpr uint32_t kMost28BitSectors = 256;
constexpr uint32_t kMost48BitSectors = 65536;

// The address registers of an LBA: 28 bits with the top four in the
// device register, or 48 bits as register pairs, the high halves first.
// settleCount: a wait for the drive to be idle after the device register
// and after the address, as READ SECTORS waits in CHS.
void WriteLbaAddress(uint8_t drive, uint32_t count, uint64_t lba, bool extended,
                     int32_t settleCount = 0) {
  WriteRegister(RegDriveHead, LbaDevice(drive, extended ? 0 : static_cast<uint8_t>(lba >> 24)));
  if (settleCount != 0) WaitIdle(settleCount);
  if (extended) {
    // The count's high half: 1 for 256 sectors, 0 for 65,536.
    WriteRegister(RegSectorCount, static_cast<uint8_t>(Sectors(count) >> 8));
    WriteRegister(RegSectorNumber, static_cast<uint8_t>(lba >> 24));
    WriteRegister(RegCylinderLow, static_cast<uint8_t>(lba >> 32));
    WriteRegister(RegCylinderHigh, static_cast<uint8_t>(lba >> 40));
  }
  WriteAddress(count, static_cast<uint8_t>(lba), static_cast<uint16_t>(lba >> 8));
  if (settleCount != 0) WaitIdle(settleCount);
}

// The command for the address mode, or 0 when the transfer cannot be sent:
// beyond the 28-bit reach the 48-bit form of the command's row. More than
// 256 sectors also take the 48-bit form, which addresses by LBA only and
// needs the drive's 48-bit set.
uint8_t Addressed(uint8_t drive, uint32_t count, uint8_t command) {
  const uint32_t sectors = Sectors(count);
  if (sectors > kMost48BitSectors) return 0;
  if (Drive.LbaMode == 0) return sectors <= kMost28BitSectors ? command : 0;
  const uint8_t extendedCommand = AtaCommand(command).ExtendedForm;
  const LbaReach reach = LbaReachOf(drive, Drive.Lba, sectors, extendedCommand != 0);
  if (reach == LbaReach::Lba28 && sectors <= kMost28BitSectors) return command;
  if (reach == LbaReach::Lba48 ||
      (reach == LbaReach::Lba28 && extendedCommand != 0 && DriveHasLba48(drive)))
    return extendedCommand;
  return 0;
}

// Writes the address and count registers and the command code (from
// Addressed, never 0): the register pairs for a 48-bit command.
void IssueCommand(uint8_t drive, uint32_t count, uint8_t code) {
  if (Drive.LbaMode != 0) {
    WriteLbaAddress(drive, count, Drive.Lba, AtaCommand(code).Extended);
  } else {
    WriteRegister(RegDriveHead, DriveHead(drive, Drive.Head));
    WriteAddress(count, Drive.Sector, Drive.Cylinder);
  }
  WriteRegister(RegCommand, code);
}

// IncrementMode 0 keeps the address in both modes.
void Advance() {
  if (Drive.LbaMode != 0) {
    if (Drive.IncrementMode == 1) ++Drive.Lba;
    return;
  }
  AdvanceAddress(Drive.Cylinder, Drive.Head, Drive.Sector);
}

// The bytes a transfer of count sectors in blocks of blockSize moves through
// the area: all of them when the offset steps, else only the largest block,
// which always lands at offset 0.
bool FitsArea(std::span<uint8_t> area, uint32_t count, uint32_t blockSize, bool offsetSteps) {
  if (count == 0) return true;
  uint32_t sectors = offsetSteps ? count : std::min(count, blockSize);
  return sectors * kSectorSize <= area.size();
}

bool Stepping() { return Drive.IncrementMode == 1; }
}  // namespace

bool DriveHasLba48(uint8_t drive) {
  if (drive > 1) return false;
  return IdentifyHasLba48(Drive.IdentifyTable[drive]);
}

LbaReach LbaReachOf(uint8_t drive, uint64_t lba, uint32_t sectors, bool has48BitCommand) {
  if (lba + sectors <= kLba28Limit) return LbaReach::Lba28;
  if (lba + sectors > kLba48Limit + 1) return LbaReach::Beyond48;
  if (!has48BitCommand) return LbaReach::NoLba48Command;
  if (!DriveHasLba48(drive)) return LbaReach::NeedsLba48;
  return LbaReach::Lba48;
}

const char* LbaReachProblem(LbaReach reach) {
  switch (reach) {
    case LbaReach::NeedsLba48:
      return "Sectors from LBA 268435455 on need the 48-bit feature set, which the drive's "
             "IDENTIFY data do not show: nothing was sent";
    case LbaReach::NoLba48Command:
      return "This command has no 48-bit form and reaches no sector from LBA 268435455 on: "
             "nothing was sent";
    case LbaReach::Beyond48:
      return "The sectors lie beyond the 48-bit LBA range: nothing was sent";
    default:
      return "";
  }
}

uint16_t ReadSectors(uint8_t drive, std::span<uint8_t> area, uint32_t count) {
  if (!FitsArea(area, count, 1, Stepping())) return ResultRefused;
  const uint8_t code = Addressed(drive, count, kReadSectors);
  if (code == 0) return ResultRefused;
  ClearArea(area);
  if (Drive.LbaMode != 0) {
    WriteLbaAddress(drive, count, Drive.Lba, AtaCommand(code).Extended, kReadSetupIdleCount);
    WriteRegister(RegCommand, code);
  } else {
    WriteRegister(RegDriveHead, DriveHead(drive, Drive.Head));
    WaitIdle(kReadSetupIdleCount);
    WriteAddress(count, Drive.Sector, Drive.Cylinder);
    WaitIdle(kReadSetupIdleCount);
    WriteRegister(RegCommand, kReadSectors);
  }
  size_t offset = 0;
  for (uint32_t left = count; left > 0; --left) {
    if (!WaitNotBusy(Drive.TimeoutCount)) return FailureResult();
    ReadDataWords(kSectorSize, area.subspan(offset));
    if (Stepping()) offset += kSectorSize;
    Advance();
  }
  return ResultOk;
}

// The last block of a count that is not a multiple of MultipleCount is short,
// as a drive sends it: min(MultipleCount, sectors remaining).
uint16_t ReadMultiple(uint8_t drive, std::span<uint8_t> area, uint8_t count) {
  return TransferPio(drive, kReadMultiple, area, count);
}

uint16_t VerifySectors(uint8_t drive, std::span<uint8_t> area, uint32_t count) {
  const uint8_t code = Addressed(drive, count, kReadVerify);
  if (code == 0) return ResultRefused;
  ClearArea(area);
  IssueCommand(drive, count, code);
  for (uint32_t left = count; left > 0; --left) {
    if (WaitReady(kVerifyReadyCount) == 0) return FailureResult();
    Advance();
  }
  return ResultOk;
}

uint16_t TranslateSector(uint8_t drive, std::span<uint8_t> area, uint8_t count) {
  // Every record gets its own 512 bytes, whatever IncrementMode says.
  if (!FitsArea(area, count, 1, true)) return ResultRefused;
  const uint8_t code = Addressed(drive, count, kTranslateSector);
  if (code == 0) return ResultRefused;
  ClearArea(area);
  IssueCommand(drive, count, code);
  size_t offset = 0;
  for (uint8_t left = count; left > 0; --left) {
    if (!WaitNotBusy(Drive.TimeoutCount)) return FailureResult();
    ReadDataWords(kSectorSize, area.subspan(offset));
    offset += kSectorSize;
    Advance();
  }
  return ResultOk;
}

uint16_t WriteSectors(uint8_t drive, std::span<uint8_t> area, uint32_t count) {
  return TransferPio(drive, kWriteSectors, area, count);
}

namespace {
// The blocks of a PIO data command issued by TransferPio, one data request
// each.
uint16_t MovePioBlocks(bool in, uint32_t blockSize, std::span<uint8_t> area, uint32_t count) {
  size_t offset = 0;
  uint32_t left = count;
  while (left > 0) {
    const uint32_t block = std::min<uint32_t>(blockSize, left);
    const auto bytes = static_cast<uint16_t>(block * kSectorSize);
    if (!WaitNotBusy(Drive.TimeoutCount)) return FailureResult();
    uint16_t result = ResultOk;
    if (in) {
      ReadDataWords(bytes, area.subspan(offset));
    } else {
      WriteDataWords(bytes, area.subspan(offset));
      // A block the drive did not take still counts off and moves the address.
      result = WaitIdle(Drive.TimeoutCount) == 0 ? FailureResult() : ResultOk;
    }
    if (Stepping()) offset += bytes;
    left -= block;
    for (uint32_t i = 0; i < block; ++i) Advance();
    if (result != ResultOk) return result;
  }
  return ResultOk;
}
}  // namespace

uint16_t TransferPio(uint8_t drive, uint8_t code, std::span<uint8_t> area, uint32_t count,
                     AtaTaskRegisters* output) {
  const AtaCommandProtocol& command = AtaCommand(code);
  const bool in = command.Protocol == AtaProtocol::PioDataIn;
  if (!in && command.Protocol != AtaProtocol::PioDataOut) return ResultRefused;
  if (command.Length != DataLength::CountSectors || command.Extended) return ResultRefused;
  const uint8_t blockSize = command.Multiple ? Drive.MultipleCount : 1;
  if (blockSize == 0 || !FitsArea(area, count, blockSize, Stepping())) return ResultRefused;
  const uint8_t issued = Addressed(drive, count, code);
  if (issued == 0) return ResultRefused;
  if (in) ClearArea(area);
  IssueCommand(drive, count, issued);
  const uint16_t result = MovePioBlocks(in, blockSize, area, count);
  if (output != nullptr) *output = ReadTaskFile(AtaCommand(issued).Extended);
  return result;
}

uint8_t PioBlockSize(const uint8_t* identify) {
  const uint8_t own = IdentifyMultipleSetting(identify);
  return own == 0 ? 0 : MultipleBlockOnTheWay(own);
}

namespace {
uint16_t TransferInBlocks(uint8_t drive, uint8_t code, std::span<uint8_t> area, uint32_t count,
                          uint8_t block) {
  const uint8_t kept = Drive.MultipleCount;
  Drive.MultipleCount = block;
  const uint16_t result = TransferPio(drive, code, area, count);
  Drive.MultipleCount = kept;
  return result;
}
}  // namespace

uint16_t ReadPio(uint8_t drive, std::span<uint8_t> area, uint32_t count, uint8_t block) {
  if (block == 0) return ReadSectors(drive, area, count);
  return TransferInBlocks(drive, kReadMultiple, area, count, block);
}

uint16_t WritePio(uint8_t drive, std::span<uint8_t> area, uint32_t count, uint8_t block) {
  if (block == 0) return WriteSectors(drive, area, count);
  return TransferInBlocks(drive, kWriteMultiple, area, count, block);
}

uint16_t FormatTrack(uint8_t drive, std::span<uint8_t> area, uint8_t count) {
  if (!FitsArea(area, count, 1, false)) return ResultRefused;
  ClearArea(area);
  WriteRegister(RegDriveHead, DriveHead(drive, Drive.Head));
  WriteRegister(RegSectorCount, 1);
  WriteRegister(RegCylinderLow, static_cast<uint8_t>(Drive.Cylinder));
  WriteRegister(RegCylinderHigh, static_cast<uint8_t>(Drive.Cylinder >> 8));
  WriteRegister(RegCommand, kFormatTrack);
  for (uint8_t left = count; left > 0; --left) {
    if (!WaitNotBusy(kFormatRequestCount)) return FailureResult();
    WriteDataWords(kSectorSize, area);
    uint16_t result = WaitIdle(kFormatIdleCount) == 0 ? FailureResult() : ResultOk;
    // Format steps through the two heads of a card track, not MaxHead.
    Drive.Head = static_cast<uint8_t>(Drive.Head + 1);
    if (Drive.Head == 2) {
      Drive.Head = 0;
      Drive.Cylinder = static_cast<uint16_t>(Drive.Cylinder + 1);
    }
    if (result != ResultOk) return result;
  }
  return ResultOk;
}

uint16_t EraseSectors(uint8_t drive, std::span<uint8_t> area, uint16_t cylinder, uint8_t head,
                      uint8_t sector, uint8_t count) {
  ClearArea(area);
  WriteRegister(RegDriveHead, DriveHead(drive, head));
  WriteAddress(count, sector, cylinder);
  WriteRegister(RegCommand, kEraseSectors);
  if (WaitIdle(kEraseIdleCount) == 0) return FailureResult();
  return ResultOk;
}

uint16_t EraseSectorsAt(uint8_t drive, std::span<uint8_t> area, uint64_t lba, uint8_t count) {
  if (LbaReachOf(drive, lba, Sectors(count), false) != LbaReach::Lba28) return ResultRefused;
  ClearArea(area);
  WriteLbaAddress(drive, count, lba, false);
  WriteRegister(RegCommand, kEraseSectors);
  if (WaitIdle(kEraseIdleCount) == 0) return FailureResult();
  return ResultOk;
}

namespace {
// The whole transfer is the engine's: the host only waits for the drive to
// leave BSY (1 ms a poll, as the data-request wait) and then reads the end.
bool WaitDmaDone(int32_t count) {
  uint8_t status = ReadRegister(RegStatus);
  while ((status & StatusBSY) != 0 && count > 0) {
    --count;
    SleepMilliseconds(1);
    status = ReadRegister(RegStatus);
  }
  return (status & (StatusBSY | StatusDF | StatusERR)) == 0;
}

void AdvanceBy(uint32_t sectors) {
  for (uint32_t i = 0; i < sectors; ++i) Advance();
}

uint16_t RunDma(uint8_t drive, std::span<uint8_t> area, uint32_t count, uint8_t command,
                AtaTaskRegisters* output) {
  if (!DmaEngineAvailable()) return ResultNoDmaEngine;
  if (count > kMost48BitSectors) return ResultRefused;
  const uint32_t sectors = Sectors(count);
  const size_t bytes = static_cast<size_t>(sectors) * kSectorSize;
  if (bytes > area.size()) return ResultRefused;
  const uint8_t code = Addressed(drive, count, command);
  if (code == 0) return ResultRefused;
  if (command == kReadDma) ClearArea(area);
  if (!SetDmaArea(area.first(bytes))) return ResultNoDmaEngine;
  IssueCommand(drive, count, code);
  SetDmaArea({});
  const bool done = WaitDmaDone(Drive.TimeoutCount);
  if (output != nullptr) *output = ReadTaskFile(AtaCommand(code).Extended);
  if (done) {
    AdvanceBy(sectors);
    return ResultOk;
  }
  const uint16_t result = FailureResult();
  // The count register holds the sectors left; one that reads more than
  // were asked for (or 0 for none left after a failure) tells nothing.
  const uint32_t left = ReadRegister(RegSectorCount);
  if (left != 0 && left <= sectors) AdvanceBy(sectors - left);
  return result;
}
}  // namespace

uint16_t ReadDma(uint8_t drive, std::span<uint8_t> area, uint32_t count, AtaTaskRegisters* output) {
  return RunDma(drive, area, count, kReadDma, output);
}

uint16_t WriteDma(uint8_t drive, std::span<uint8_t> area, uint32_t count,
                  AtaTaskRegisters* output) {
  return RunDma(drive, area, count, kWriteDma, output);
}

bool DmaUsable(uint8_t drive, std::span<uint8_t> area) {
  if (!DmaEngineAvailable()) return false;
  const uint16_t cylinder = Drive.Cylinder;
  const uint8_t head = Drive.Head, sector = Drive.Sector;
  const uint64_t lba = Drive.Lba;
  // A kernel running the drive without DMA refuses the trial: that is the
  // answer sought, told by the caller (the surface test's "transfer pio"),
  // not a failure to report on its own line.
  QuietBusRefusals(true);
  const uint16_t result = ReadDma(drive, area, 1);
  QuietBusRefusals(false);
  Drive.Cylinder = cylinder;
  Drive.Head = head;
  Drive.Sector = sector;
  Drive.Lba = lba;
  // Only an abort (the kernel's refusal shows as one) or a command that never
  // came back says DMA does not work; UNC, IDNF or AMNF are the medium's.
  // An area or address the operation refuses counts as not working.
  return result == ResultOk ||
         (result != ResultTimeout && (result & 0xFF) != ErrorABRT && (result & ~0xFF) == 0);
}
