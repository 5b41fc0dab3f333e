/*
 * Gathers the drive's answer to a command into one AtaTaskRegisters, switching register banks
 * through device control when asked.
 */
#include "drive/task_file_read.h"

#include <cstdint>

#include "drive/drive_state.h"
#include "drive/registers.h"

namespace {
// The control register's value between commands: interrupts enabled, bit 3
// set, as the resets leave it.
constexpr uint8_t kControlIdle = 0x08;
}  // namespace

AtaTaskRegisters ReadTaskFile(bool highHalves) {
  AtaTaskRegisters r;
  r.Features = ReadRegister(RegError);
  r.Count = ReadRegister(RegSectorCount);
  r.Sector = ReadRegister(RegSectorNumber);
  r.CylinderHigh = ReadRegister(RegCylinderHigh);
  r.CylinderLow = ReadRegister(RegCylinderLow);
  r.Device = ReadRegister(RegDriveHead);
  if (highHalves) {
    // An LBA of 12345678h reads as Sector 78h before this write and HobSector 12h after it.
    WriteRegister(Drive.ControlRegister, kControlIdle | kControlHob);
    r.HobCount = ReadRegister(RegSectorCount);
    r.HobSector = ReadRegister(RegSectorNumber);
    r.HobCylinderLow = ReadRegister(RegCylinderLow);
    r.HobCylinderHigh = ReadRegister(RegCylinderHigh);
    // RunDma reads the sector count again after a failure; with HOB left set it would get the high
    // half.
    WriteRegister(Drive.ControlRegister, kControlIdle);
  }
  r.Command = ReadRegister(RegStatus);
  return r;
}
