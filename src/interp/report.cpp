#include "interp/report.h"

#include "display/format.h"
#include "drive/drive_state.h"
#include "drive/waits.h"
#include "interp/interp_state.h"
#include "platform/terminal/console.h"

constexpr uint16_t kShortfallOnly = 0x8000;

bool ScriptRunning() { return Interp.ScriptActive || Interp.LineFromScript; }

bool DriveResultShown(uint16_t result) {
  return !ScriptRunning() && result != 0 && result != kShortfallOnly;
}

std::string DriveResultText(uint16_t result) {
  if (result == ResultDriveGone) return "Drive gone";
  uint8_t code = static_cast<uint8_t>(result & 0xFF);
  return code == 0xFF ? "Timeout" : "ATA Error " + HexString(code, 2);
}

void ReportDriveResult(uint16_t result) {
  if (DriveResultShown(result)) ConsoleWriteLine(DriveResultText(result));
}

void ReportDriveResultOverProgress(uint16_t result) {
  if (DriveResultShown(result)) ClearToEndOfLine();
  ReportDriveResult(result);
}

void ShowProgressLine(const std::string& text, bool withSector) {
  if (Drive.LbaMode != 0 && withSector) {
    ConsoleWriteProgress(text + "LBA " + std::to_string(Drive.Lba));
    return;
  }
  std::string line = text;
  line += std::to_string(Drive.Cylinder);
  line += ' ';
  line += std::to_string(Drive.Head);
  if (withSector) {
    line += ' ';
    line += std::to_string(Drive.Sector);
  }
  ConsoleWriteProgress(line);
}
