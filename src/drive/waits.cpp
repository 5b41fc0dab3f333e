#include "drive/waits.h"

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "platform/clock/clock.h"

bool WaitNotBusy(int32_t count) {
  uint8_t status = ReadRegister(RegStatus);
  while ((status & StatusBSY) != 0 && count > 0) {
    --count;
    SleepMilliseconds(1);
    status = ReadRegister(RegStatus);
  }
  // The final read decides on DRQ and ERR alone, even if BSY is still set.
  status = ReadRegister(RegStatus);
  return (status & (StatusDRQ | StatusERR)) == StatusDRQ;
}

namespace {
// The shared loop of the spinning waits: up to count reads that can succeed,
// then one last read at 0 whose outcome no longer matters.
template <uint8_t Mask, uint8_t Wanted>
int32_t WaitForStatus(int32_t count) {
  int32_t left = count;
  for (;;) {
    uint8_t status = ReadRegister(RegStatus);
    if ((status & Mask) == Wanted) return left;
    if (left <= 0) return left;
    --left;
  }
}
}  // namespace

int32_t WaitReady(int32_t count) {
  return WaitForStatus<StatusBSY | StatusDRDY | StatusERR, StatusDRDY>(count);
}

int32_t WaitIdle(int32_t count) { return WaitForStatus<StatusBSY | StatusERR, 0>(count); }

int32_t WaitBusy(int32_t count) { return WaitForStatus<StatusBSY, StatusBSY>(count); }

uint16_t FailureResult() {
  if (SelectedDriveGone()) return ResultDriveGone;
  if ((ReadRegister(RegStatus) & StatusERR) == 0) return ResultTimeout;
  uint8_t error = ReadRegister(RegError);
  // A failed command must never read as success, even when the drive gives
  // no error code.
  return error != 0 ? error : ResultErrorWithoutCode;
}

uint16_t TimeoutResult() { return SelectedDriveGone() ? ResultDriveGone : ResultTimeout; }

void AdvanceAddress(uint16_t& cylinder, uint8_t& head, uint8_t& sector) {
  if (Drive.IncrementMode != 1) return;
  // Counted wider than 8 bits, so that with 255 sectors per track the step
  // from 255 still ends the track instead of wrapping to 0.
  const unsigned next = sector + 1u;
  sector = static_cast<uint8_t>(next);
  if (next != Drive.MaxSector + 1u) return;
  sector = 1;
  head = static_cast<uint8_t>(head + 1);
  if (head != Drive.MaxHead) return;
  head = 0;
  cylinder = static_cast<uint16_t>(cylinder + 1);
}
