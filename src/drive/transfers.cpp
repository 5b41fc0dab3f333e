#include "drive/transfers.h"

#include <algorithm>
#include <cstring>

#include "drive/registers.h"
#include "drive/tool_state.h"
#include "drive/waits.h"
#include "standard/ata_codes.h"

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

// A count of 256 goes to the drive as 0, which it takes as 256.
void WriteAddress(uint16_t count, uint8_t sector, uint16_t cylinder) {
  WriteRegister(RegSectorCount, static_cast<uint8_t>(count));
  WriteRegister(RegSectorNumber, sector);
  WriteRegister(RegCylinderLow, static_cast<uint8_t>(cylinder));
  WriteRegister(RegCylinderHigh, static_cast<uint8_t>(cylinder >> 8));
}

void IssueCommand(uint8_t drive, uint16_t count, uint8_t command) {
  WriteRegister(RegDriveHead, DriveHead(drive, Tool.Head));
  WriteAddress(count, Tool.Sector, Tool.Cylinder);
  WriteRegister(RegCommand, command);
}

void Advance() { AdvanceAddress(Tool.Cylinder, Tool.Head, Tool.Sector); }

// The bytes a transfer of count sectors in blocks of blockSize moves through
// the area: all of them when the offset steps, else only the largest block,
// which always lands at offset 0.
bool FitsArea(std::span<uint8_t> area, uint32_t count, uint32_t blockSize, bool offsetSteps) {
  if (count == 0) return true;
  uint32_t sectors = offsetSteps ? count : std::min(count, blockSize);
  return sectors * kSectorSize <= area.size();
}

bool Stepping() { return Tool.IncrementMode == 1; }
}  // namespace

uint16_t ReadSectors(uint8_t drive, std::span<uint8_t> area, uint16_t count) {
  if (!FitsArea(area, count, 1, Stepping())) return ResultRefused;
  ClearArea(area);
  WriteRegister(RegDriveHead, DriveHead(drive, Tool.Head));
  WaitIdle(kReadSetupIdleCount);
  WriteAddress(count, Tool.Sector, Tool.Cylinder);
  WaitIdle(kReadSetupIdleCount);
  WriteRegister(RegCommand, kReadSectors);
  size_t offset = 0;
  for (uint16_t left = count; left > 0; --left) {
    if (!WaitNotBusy(Tool.TimeoutCount)) return FailureResult();
    ReadDataWords(kSectorSize, area.subspan(offset));
    if (Stepping()) offset += kSectorSize;
    Advance();
  }
  return ResultOk;
}

// The last block of a count that is not a multiple of MultipleCount is short,
// as a drive sends it: min(MultipleCount, sectors remaining).
uint16_t ReadMultiple(uint8_t drive, std::span<uint8_t> area, uint8_t count) {
  const uint8_t blockSize = Tool.MultipleCount;
  if (blockSize == 0 || !FitsArea(area, count, blockSize, Stepping())) return ResultRefused;
  ClearArea(area);
  IssueCommand(drive, count, kReadMultiple);
  size_t offset = 0;
  uint16_t left = count;
  while (left > 0) {
    uint16_t block = std::min<uint16_t>(blockSize, left);
    if (!WaitNotBusy(Tool.TimeoutCount)) return FailureResult();
    ReadDataWords(static_cast<uint16_t>(block * kSectorSize), area.subspan(offset));
    if (Stepping()) offset += block * kSectorSize;
    left = static_cast<uint16_t>(left - block);
    for (uint16_t i = 0; i < block; ++i) Advance();
  }
  return ResultOk;
}

uint16_t VerifySectors(uint8_t drive, std::span<uint8_t> area, uint16_t count) {
  ClearArea(area);
  IssueCommand(drive, count, kReadVerify);
  for (uint16_t left = count; left > 0; --left) {
    if (WaitReady(kVerifyReadyCount) == 0) return FailureResult();
    Advance();
  }
  return ResultOk;
}

uint16_t TranslateSector(uint8_t drive, std::span<uint8_t> area, uint8_t count) {
  // Every record gets its own 512 bytes, whatever IncrementMode says.
  if (!FitsArea(area, count, 1, true)) return ResultRefused;
  ClearArea(area);
  IssueCommand(drive, count, kTranslateSector);
  size_t offset = 0;
  for (uint8_t left = count; left > 0; --left) {
    if (!WaitNotBusy(Tool.TimeoutCount)) return FailureResult();
    ReadDataWords(kSectorSize, area.subspan(offset));
    offset += kSectorSize;
    Advance();
  }
  return ResultOk;
}

uint16_t WriteSectors(uint8_t drive, std::span<uint8_t> area, uint16_t count) {
  if (!FitsArea(area, count, 1, Stepping())) return ResultRefused;
  IssueCommand(drive, count, kWriteSectors);
  size_t offset = 0;
  for (uint16_t left = count; left > 0; --left) {
    if (!WaitNotBusy(Tool.TimeoutCount)) return FailureResult();
    WriteDataWords(kSectorSize, area.subspan(offset));
    // A sector the drive did not take still counts off and moves the address.
    uint16_t result = WaitIdle(Tool.TimeoutCount) == 0 ? FailureResult() : ResultOk;
    if (Stepping()) offset += kSectorSize;
    Advance();
    if (result != ResultOk) return result;
  }
  return ResultOk;
}

uint16_t FormatTrack(uint8_t drive, std::span<uint8_t> area, uint8_t count) {
  if (!FitsArea(area, count, 1, false)) return ResultRefused;
  ClearArea(area);
  WriteRegister(RegDriveHead, DriveHead(drive, Tool.Head));
  WriteRegister(RegSectorCount, 1);
  WriteRegister(RegCylinderLow, static_cast<uint8_t>(Tool.Cylinder));
  WriteRegister(RegCylinderHigh, static_cast<uint8_t>(Tool.Cylinder >> 8));
  WriteRegister(RegCommand, kFormatTrack);
  for (uint8_t left = count; left > 0; --left) {
    if (!WaitNotBusy(kFormatRequestCount)) return FailureResult();
    WriteDataWords(kSectorSize, area);
    uint16_t result = WaitIdle(kFormatIdleCount) == 0 ? FailureResult() : ResultOk;
    // Format steps through the two heads of a card track, not MaxHead.
    Tool.Head = static_cast<uint8_t>(Tool.Head + 1);
    if (Tool.Head == 2) {
      Tool.Head = 0;
      Tool.Cylinder = static_cast<uint16_t>(Tool.Cylinder + 1);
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
