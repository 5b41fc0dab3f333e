#include <string>

#include "display/format.h"
#include "display/screens.h"
#include "drive/tool_state.h"
#include "platform/terminal/console.h"

namespace {
void Line(const char* label, const std::string& value) {
  ConsoleWriteLine(std::string(label) + value);
}
void Line(const char* label, long long value) { Line(label, std::to_string(value)); }
}  // namespace

void ShowVariables() {
  ConsoleWriteLine();
  for (const auto& [label, value] : DescribeDriveReach().Where) Line(label, value);
  Line("Cylinder       : ", Tool.Cylinder);
  Line("Head           : ", Tool.Head);
  Line("Sector         : ", Tool.Sector);
  if (Tool.LbaMode != 0) {
    Line("Addressing     : ", "LBA");
    Line("LBA            : ", std::to_string(Tool.Lba));
  }
  Line("Count          : ", Tool.SectorCount);
  Line("Max Sektor     : ", Tool.MaxSector);
  Line("Max Head       : ", Tool.MaxHead);
  Line("Increment Mode : ", Tool.IncrementMode);
  Line("loops          : ", Tool.LoopCount);
  Line("Buffer Ofs     : ", Tool.BufferOffset);
  ConsoleWrite("Filename       : ");
  ConsoleWriteDeviceText(Tool.FileName);
  ConsoleWriteLine();
}
