#include "display/format.h"
#include "display/screens.h"
#include "drive/registers.h"
#include "drive/tool_state.h"
#include "platform/terminal/console.h"

namespace {
void BinaryLine(const char* label, uint16_t reg) {
  ConsoleWriteLine(std::string(label) + BinaryString(ReadRegister(reg), 8));
}
void HexLine(const char* label, uint16_t reg) {
  ConsoleWriteLine(std::string(label) + HexString(ReadRegister(reg), 2));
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
  if (Tool.LbaMode != 0) {
    const uint32_t lba = static_cast<uint32_t>(ReadRegister(RegDriveHead) & 0x0F) << 24 |
                         static_cast<uint32_t>(high) << 16 | static_cast<uint32_t>(low) << 8 |
                         ReadRegister(RegSectorNumber);
    ConsoleWriteLine("LBA        : " + std::to_string(lba));
  }
  BinaryLine("Status     : ", RegStatus);
  // 206h from the base on an IDE channel, 0Eh in a card's register block:
  // through Socket Services 206h lies outside the card.
  BinaryLine("Alt Status : ", Tool.ControlRegister);
}
