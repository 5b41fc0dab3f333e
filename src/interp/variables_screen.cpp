/*
 * Prints the drive's address and geometry, the counts and the buffer settings, one labelled row
 * each, from the shared Drive and Interp state.
 */
#include <string>

#include "display/format.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/transfers.h"
#include "interp/interp_state.h"
#include "interp/variables_screen.h"
#include "platform/terminal/console.h"

namespace {
void Line(const char* label, const std::string& value) {
  ConsoleWriteLine(std::string(label) + value);
}
// Integer fields of different widths all widen to long long here, so a byte-sized one prints as a
// number and not as a character.
void Line(const char* label, long long value) { Line(label, std::to_string(value)); }
}  // namespace

void ShowVariables() {
  ConsoleWriteLine();
  for (const auto& [label, value] : DescribeDriveReach().Where) Line(label, value);
  Line("Cylinder       : ", Drive.Cylinder);
  Line("Head           : ", Drive.Head);
  Line("Sector         : ", Drive.Sector);
  // Cylinder, head and sector are shown in either mode; the LBA rows are added only while LBA
  // addressing is on.
  if (Drive.LbaMode != 0) {
    // Where the drive has the 48-bit set, the transfers that reach its
    // sectors from LBA 268435455 on go as 48-bit commands.
    Line("Addressing     : ",
         DriveHasLba48(Drive.DriveNumber) ? "LBA, 48-bit from LBA 268435455" : "LBA");
    Line("LBA            : ", std::to_string(Drive.Lba));
  }
  Line("Count          : ", Drive.SectorCount);
  Line("Max Sektor     : ", Drive.MaxSector);
  Line("Max Head       : ", Drive.MaxHead);
  Line("Increment Mode : ", Drive.IncrementMode);
  Line("loops          : ", Interp.LoopCount);
  Line("Buffer Ofs     : ", Interp.BufferOffset);
  // The name does not go through Line, so this row is built from separate writes and needs its own
  // line end.
  ConsoleWrite("Filename       : ");
  ConsoleWriteDeviceText(Interp.FileName);
  ConsoleWriteLine();
}
