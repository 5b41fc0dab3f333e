/*
 * Turns a drive command's 16-bit result into words and picks where they go: the console for lines
 * typed at the prompt, standard error for a script's failed transfers. Both paths share one
 * wording and read the interpreter's script flags; addresses come from the drive state as it
 * stands at the call.
 */
#include "interp/report.h"

#include "display/format.h"
#include "drive/drive_state.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "interp/interp_state.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

constexpr uint16_t kShortfallOnly = 0x8000;

bool ScriptRunning() { return Interp.ScriptActive || Interp.LineFromScript; }

bool DriveResultShown(uint16_t result) {
  return !ScriptRunning() && result != 0 && result != kShortfallOnly;
}

// The two whole-value results are tested before the high byte is cut off; after that 8004h and
// 0004h both read as error 04h.
std::string DriveResultText(uint16_t result) {
  if (result == ResultDriveGone) return "Drive gone";
  if (result == ResultRefused) return "Refused, nothing was sent";
  uint8_t code = static_cast<uint8_t>(result & 0xFF);
  return code == 0xFF ? "Timeout" : "ATA Error " + HexString(code, 2);
}

void ReportDriveResult(uint16_t result) {
  if (DriveResultShown(result)) ConsoleWriteLine(DriveResultText(result));
}

// Call before the drive's address moves on, or the line names the wrong sector.
void ReportTransferFailure(const char* command, uint16_t result) {
  if (result == 0 || !ScriptRunning()) return;
  const std::string address = Drive.LbaMode != 0 ? "LBA " + std::to_string(Drive.Lba)
                                                 : "C/H/S " + std::to_string(Drive.Cylinder) + "/" +
                                                       std::to_string(Drive.Head) + "/" +
                                                       std::to_string(Drive.Sector);
  WriteErrorLine(std::string(command) + " failed at " + address + ": " + DriveResultText(result) +
                 " (script " + Interp.ScriptLineFileName + ", line " +
                 std::to_string(Interp.ScriptLineNumber) + ")");
}

// Clears only when a result line follows; otherwise the progress text stays.
void ReportDriveResultOverProgress(uint16_t result) {
  if (DriveResultShown(result)) ClearToEndOfLine();
  ReportDriveResult(result);
}

// Without the sector, LBA mode also shows cylinder and head: "5 2" rather than "5 2 7".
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
