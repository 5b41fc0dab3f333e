/*
 * Prints the tool's current settings from Tool as labelled lines, after the rows
 * DescribeDriveReach gives. The addressing and LBA lines appear only while LbaMode is nonzero.
 */
#include <string>

#include "display/format.h"
#include "display/screens.h"
#include "drive/tool_state.h"
#include "drive/transfers.h"
#include "platform/terminal/console.h"

namespace {
void Line(const char* label, const std::string& value) {
  ConsoleWriteLine(std::string(label) + value);
}
// Integer fields widen to long long here, so a byte-sized one prints as a number, not as a
// character.
void Line(const char* label, long long value) { Line(label, std::to_string(value)); }
}  // namespace

void ShowVariables() {
  ConsoleWriteLine();
  for (const auto& [label, value] : DescribeDriveReach().Where) Line(label, value);
  Line("Cylinder       : ", Tool.Cylinder);
  Line("Head           : ", Tool.Head);
  Line("Sector         : ", Tool.Sector);
  if (Tool.LbaMode != 0) {
    // Where the drive has the 48-bit set, the transfers that reach its
    // sectors from LBA 268435455 on go as 48-bit commands.
    Line("Addressing     : ",
         DriveHasLba48(Tool.DriveNumber) ? "LBA, 48-bit from LBA 268435455" : "LBA");
    Line("LBA            : ", std::to_string(Tool.Lba));
  }
  Line("Count          : ", Tool.SectorCount);
  Line("Max Sektor     : ", Tool.MaxSector);
  Line("Max Head       : ", Tool.MaxHead);
  Line("Increment Mode : ", Tool.IncrementMode);
  Line("loops          : ", Tool.LoopCount);
  Line("Buffer Ofs     : ", Tool.BufferOffset);
  ConsoleWrite("Filename       : ");
  // The name goes out as device text, which keeps control bytes off a terminal.
  ConsoleWriteDeviceText(Tool.FileName);
  ConsoleWriteLine();
}
