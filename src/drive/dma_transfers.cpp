#include "drive/dma_transfers.h"

#include <cstring>

#include "drive/registers.h"
#include "drive/tool_state.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "platform/clock/clock.h"
#include "standard/ata_codes.h"

namespace {
uint32_t Sectors(uint8_t count) { return count == 0 ? 256u : count; }

// The whole transfer is the engine's: the host only waits for the drive to
// leave BSY (1 ms a poll, as the data-request wait) and then reads the end.
bool WaitDone(int32_t count) {
  uint8_t status = ReadRegister(RegStatus);
  while ((status & StatusBSY) != 0 && count > 0) {
    --count;
    SleepMilliseconds(1);
    status = ReadRegister(RegStatus);
  }
  return (status & (StatusBSY | StatusDF | StatusERR)) == 0;
}

void AdvanceBy(uint32_t sectors) {
  for (uint32_t i = 0; i < sectors; ++i) AdvanceAddress(Tool.Cylinder, Tool.Head, Tool.Sector);
}

uint16_t RunDma(uint8_t drive, std::span<uint8_t> area, uint8_t count, uint8_t command) {
  if (!DmaEngineAvailable()) return ResultNoDmaEngine;
  const uint32_t sectors = Sectors(count);
  const size_t bytes = static_cast<size_t>(sectors) * kSectorSize;
  if (bytes > area.size()) return ResultRefused;
  if (command == kReadDma) std::memset(area.data(), 0, area.size());
  if (!SetDmaArea(area.first(bytes))) return ResultNoDmaEngine;
  WriteRegister(RegDriveHead, static_cast<uint8_t>(0xA0 + 16 * drive + (Tool.Head & 0x0F)));
  WriteRegister(RegSectorCount, count);
  WriteRegister(RegSectorNumber, Tool.Sector);
  WriteRegister(RegCylinderLow, static_cast<uint8_t>(Tool.Cylinder));
  WriteRegister(RegCylinderHigh, static_cast<uint8_t>(Tool.Cylinder >> 8));
  WriteRegister(RegCommand, command);
  SetDmaArea({});
  if (WaitDone(Tool.TimeoutCount)) {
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

uint16_t ReadDma(uint8_t drive, std::span<uint8_t> area, uint8_t count) {
  return RunDma(drive, area, count, kReadDma);
}

uint16_t WriteDma(uint8_t drive, std::span<uint8_t> area, uint8_t count) {
  return RunDma(drive, area, count, kWriteDma);
}

bool DmaUsable(uint8_t drive, std::span<uint8_t> area) {
  if (!DmaEngineAvailable()) return false;
  const uint16_t cylinder = Tool.Cylinder;
  const uint8_t head = Tool.Head, sector = Tool.Sector;
  const uint16_t result = ReadDma(drive, area, 1);
  Tool.Cylinder = cylinder;
  Tool.Head = head;
  Tool.Sector = sector;
  // Only an abort (the kernel's refusal shows as one) or a command that never
  // came back says DMA does not work; UNC, IDNF or AMNF are the medium's.
  return result == ResultOk ||
         (result != ResultTimeout && (result & 0xFF) != ErrorABRT && (result & ~0xFF) == 0);
}
