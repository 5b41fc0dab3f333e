#include "standard/task_file.h"
#include "display/format.h"
#include "display/screens.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/transfers.h"
#include "platform/terminal/console.h"

namespace {
void BinaryLine(const char* label, uint16_t reg) {
  ConsoleWriteLine(std::string(label) + BinaryString(ReadRegister(reg), 8));
}
void HexLine(const char* label, uint16_t reg) {
  ConsoleWriteLine(std::string(label) + HexString(ReadRegister(reg), 2));
}

// The control register's value between commands: interrupts enabled, bit 3
// set, as the resets leave it.
constexpr uint8_t kControlIdle = 0x08;

// With the 48-bit set the count and address registers hold a previous
// content too, which a read shows while HOB is set in the device control
// register: the high halves a 48-bit command sent or returned. HOB is set
// only for these four reads and cleared again, as the drive had it.
void ShowHighHalves(uint8_t cylinderLow, uint8_t cylinderHigh) {
  const uint8_t count = ReadRegister(RegSectorCount);
  const uint8_t sector = ReadRegister(RegSectorNumber);
  WriteRegister(Drive.ControlRegister, kControlIdle | kControlHob);
  const uint8_t hobCount = ReadRegister(RegSectorCount);
  const uint8_t hobSector = ReadRegister(RegSectorNumber);
  const uint8_t hobLow = ReadRegister(RegCylinderLow);
  const uint8_t hobHigh = ReadRegister(RegCylinderHigh);
  WriteRegister(Drive.ControlRegister, kControlIdle);
  ConsoleWriteLine("HOB Count  : " + HexString(hobCount, 2));
  ConsoleWriteLine("HOB Sector : " + HexString(hobSector, 2));
  ConsoleWriteLine("HOB Cyl    : " + HexString(hobHigh, 2) + HexString(hobLow, 2));
  AtaTaskRegisters r;
  r.Sector = sector;
  r.CylinderLow = cylinderLow;
  r.CylinderHigh = cylinderHigh;
  r.HobSector = hobSector;
  r.HobCylinderLow = hobLow;
  r.HobCylinderHigh = hobHigh;
  ConsoleWriteLine("LBA48      : " + std::to_string(Lba48Of(r)));
  // A 48-bit count of 0 means 65,536 sectors.
  const uint32_t sectors = static_cast<uint32_t>(hobCount) << 8 | count;
  ConsoleWriteLine("Count48    : " + std::to_string(sectors == 0 ? 65536u : sectors));
}
}  // namespace

// Each register is read just before its value is shown; no register is
// written, so the drive last selected presents them.
void ShowTaskFile() {
  BinaryLine("Error      : ", RegError);
  HexLine("Count      : ", RegSectorCount);
  HexLine("Sector     : ", RegSectorNumber);
  uint8_t high = ReadRegister(RegCylinderHigh);
  uint8_t low = ReadRegister(RegCylinderLow);
  ConsoleWriteLine("Cylinder   : " + HexString(high, 2) + HexString(low, 2));
  BinaryLine("Drv/Head   : ", RegDriveHead);
  // Under LBA addressing, the 28-bit LBA the registers hold.
  if (Drive.LbaMode != 0) {
    const uint32_t lba = static_cast<uint32_t>(ReadRegister(RegDriveHead) & 0x0F) << 24 |
                         static_cast<uint32_t>(high) << 16 | static_cast<uint32_t>(low) << 8 |
                         ReadRegister(RegSectorNumber);
    ConsoleWriteLine("LBA        : " + std::to_string(lba));
    if (DriveHasLba48(Drive.DriveNumber)) ShowHighHalves(low, high);
  }
  BinaryLine("Status     : ", RegStatus);
  // 206h from the base on an IDE channel, 0Eh in a card's register block:
  // through Socket Services 206h lies outside the card.
  BinaryLine("Alt Status : ", Drive.ControlRegister);
}
