#include "standard/task_file.h"
#include "display/format.h"
#include "display/screens.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/task_file_read.h"
#include "drive/transfers.h"
#include "platform/terminal/console.h"

namespace {
void BinaryLine(const char* label, uint8_t value) {
  ConsoleWriteLine(std::string(label) + BinaryString(value, 8));
}
void HexLine(const char* label, uint8_t value) {
  ConsoleWriteLine(std::string(label) + HexString(value, 2));
}

// With the 48-bit set the count and address registers hold a previous
// content too: the high halves a 48-bit command sent or returned.
void ShowHighHalves(const AtaTaskRegisters& r) {
  ConsoleWriteLine("HOB Count  : " + HexString(r.HobCount, 2));
  ConsoleWriteLine("HOB Sector : " + HexString(r.HobSector, 2));
  ConsoleWriteLine("HOB Cyl    : " + HexString(r.HobCylinderHigh, 2) +
                   HexString(r.HobCylinderLow, 2));
  ConsoleWriteLine("LBA48      : " + std::to_string(Lba48Of(r)));
  // A 48-bit count of 0 means 65,536 sectors.
  const uint32_t sectors = static_cast<uint32_t>(r.HobCount) << 8 | r.Count;
  ConsoleWriteLine("Count48    : " + std::to_string(sectors == 0 ? 65536u : sectors));
}
}  // namespace

// The registers as the drive last selected presents them, each read once
// (ReadTaskFile); only HOB is set and cleared again to read the high halves.
void ShowTaskFile() {
  const bool lba = Drive.LbaMode != 0;
  // The high halves only after a 48-bit command: a 28-bit one leaves
  // whatever an earlier command put there.
  const bool highHalves = lba && DriveHasLba48(Drive.DriveNumber) && Drive.LastCommandExtended;
  const AtaTaskRegisters r = ReadTaskFile(highHalves);
  BinaryLine("Error      : ", r.Features);
  HexLine("Count      : ", r.Count);
  HexLine("Sector     : ", r.Sector);
  ConsoleWriteLine("Cylinder   : " + HexString(r.CylinderHigh, 2) + HexString(r.CylinderLow, 2));
  BinaryLine("Drv/Head   : ", r.Device);
  // Under LBA addressing, the 28-bit LBA the registers hold.
  if (lba) {
    ConsoleWriteLine("LBA        : " + std::to_string(Lba28Of(r)));
    if (highHalves) ShowHighHalves(r);
  }
  BinaryLine("Status     : ", r.Command);
  // 206h from the base on an IDE channel, 0Eh in a card's register block:
  // through Socket Services 206h lies outside the card.
  BinaryLine("Alt Status : ", ReadRegister(Drive.ControlRegister));
}
