#include <iterator>
#include <string>

#include "display/format.h"
#include "display/screens.h"
#include "drive/control.h"
#include "drive/drive_state.h"
#include "interp/command_table.h"
#include "interp/interp_state.h"
#include "interp/one_shot.h"
#include "interp/report.h"
#include "interp/words.h"
#include "platform/terminal/console.h"

namespace {
const char* DiagnosticText(uint16_t code) {
  switch (code) {
    case 1:
      return " no error ";
    case 2:
      return " Formatter device error";
    case 3:
      return " Sector buffer fault";
    case 4:
      return " Ecc Circuit fault";
    case 5:
      return " Microprocessor fault";
    case 6:
      return " Voltage out of tolerance";
    default:
      return nullptr;
  }
}

// The low 7 bits are drive 0's code; bit 7 of a code (not of a timeout) says
// drive 1 failed, which must never read as " no error ".
std::string DiagnosticLine(uint16_t result) {
  const char* driveZero = DiagnosticText(result & 0x7F);
  if (result > 0xFF || (result & 0x80) == 0) return driveZero != nullptr ? driveZero : "";
  if ((result & 0x7F) == 1) return " Drive 0 passed, Drive 1 failed";
  return driveZero != nullptr ? std::string(driveZero) + ", Drive 1 failed" : " Drive 1 failed";
}

uint8_t LowByteWord(int16_t n) { return static_cast<uint8_t>(NumberWord(n)); }
}  // namespace

// The text names drive 0 whichever drive is selected; an unknown code (a
// timeout among them) leaves the line open for the next prompt to close.
void CmdDiagnostics() {
  ConsoleWrite("Diagnostics Drive 0 -> ");
  Drive.LastResult = ExecuteDiagnostics(Drive.DriveNumber);
  const std::string line = DiagnosticLine(Drive.LastResult);
  if (!line.empty()) ConsoleWriteLine(line);
}

// The geometry follows the slot also after a failure, which leaves it zero.
// A script reads the drive quietly; a -e line shows it, as a typed one does.
void CmdIdentify() {
  uint8_t* slot = Drive.IdentifyTable[Drive.DriveNumber & 1];
  Drive.LastResult = IdentifyDrive(Drive.DriveNumber, slot);
  LoadGeometry(Drive.DriveNumber);
  if (OneShotLineRunning()) {
    if (Drive.LastResult == 0) ShowDriveInformation(slot);
    return;
  }
  if (ScriptRunning()) return;
  if (Drive.LastResult == 0) {
    ShowDriveInformation(slot);
  } else {
    ReportDriveResult(Drive.LastResult);
  }
}

// The operation returns the poll count left in its idle wait, or 55AAh when
// the drive never went busy or never came back; only the latter means the
// wear levelling did not happen.
void CmdWear() {
  uint8_t level = LowByteWord(1);
  if (level != 0 && level != 4 && level != 8 && level != 12) {
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  Drive.LastResult = WearLevel(Drive.DriveNumber, level);
  ConsoleWriteLine(std::to_string(Drive.LastResult));
  ConsoleWriteLine(Drive.LastResult == WearLevelFailed ? "Wear leveling not performed"
                                                       : "Wear leveling performed successfully");
}

void CmdReset() { Drive.LastResult = SoftReset(); }

void CmdSetPor() {
  std::string word = Word(1);
  ParsedNumber number = ParseNumber(word);
  uint8_t mode = static_cast<uint8_t>(number.Value);
  if (word.empty() || number.ErrorPosition != 0 || mode > 2) {
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  Drive.LastResult = SetPorOption(mode);
}

// The cylinder count is checked but not sent: the drive takes only heads and
// sectors.
void CmdInit() {
  uint16_t cylinders = static_cast<uint16_t>(NumberWord(1));
  uint8_t heads = LowByteWord(2);
  uint8_t sectors = LowByteWord(3);
  if (cylinders == 0 || heads == 0 || sectors == 0) {
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  Drive.LastResult =
      InitDriveParameters(Drive.DriveNumber, static_cast<uint8_t>(heads - 1), sectors);
  if (Drive.LastResult == 0) {
    Drive.MaxHead = heads;
    Drive.MaxSector = sectors;
    Drive.GeometrySet = true;
  }
}

void CmdLock() { Drive.LastResult = LockDrive(LowByteWord(1)); }

void CmdSense() {
  Drive.LastResult = RequestExtendedError();
  if (!ScriptRunning()) ConsoleWriteLine("Extended Error " + HexString(Drive.LastResult & 0xFF, 2));
}

void CmdResetPorts() { ResetPortSequence(); }

void CmdSetMultiple() { Drive.LastResult = SetMultipleMode(LowByteWord(1)); }

// The commands of this file: keywords, code, procedure and help page.
namespace {
const CommandRow kControlRows[] = {
    {"diag", 6, CmdDiagnostics,
     "Usage  : 'diag'\n"
     "Action : performs the DIAGNOSTICS Command to the drive and displays the\n"
     "         results for MASTER and SLAVE.\n"},
    {"id", 9, CmdIdentify,
     "Usage  : 'id'\n"
     "Action : performs the IDENTIFY DRIVE Command to the drive and displays the\n"
     "         results in readable format.\n"},
    {"wear", 11, CmdWear,
     "Usage  : 'wear'\n"
     "Action : performs the WEAR LEVEL Command to the drive and displays the\n"
     "         results in readable format. The completion may tak up to \n"
     "         60 seconds.\n"},
    {"reset", 12, CmdReset,
     "Usage  : 'reset'\n"
     "Action : performs a soft reset to the drive.\n"},
    {"sp setpor", 15, CmdSetPor,
     "Usage  : 'sp [Mode]'\n"
     "Action : This command changes the default adressing mode of the SUNDISK to\n"
     "         [Mode] via a SET POR OPTION Command. \n"
     "         If [Mode] = 0 Single Drive Mode is selected.\n"
     "         If [Mode] = 1 Master in Dual Drive mode is selected.\n"
     "         If [Mode] = 2 SLAVE  in Dual Drive mode is selected.\n"
     "         Note that the adress mode will be changed on next RESET\n"
     "         or POWER UP Sequence.\n"},
    {"init", 25, CmdInit,
     "Usage  : 'init <Cyl> <Heads> <Sectors>'\n"
     "Action : performs the INITIALIZE DRIVE PARAMETERS Command to the drive with\n"
     "         <Heads> heads and <Sectors> sectors per track. None of the three\n"
     "         may be 0. On success Max Head and Max Sektor take the new values.\n"},
    {"lock", 26, CmdLock,
     "Usage  : 'lock <Flag>'\n"
     "Action : performs the LOCK Command to the drive. <Flag> = 1 sends the lock\n"
     "         pattern, any other flag unlocks the drive.\n"},
    {"sense", 32, CmdSense,
     "Usage  : 'sense'\n"
     "Action : performs the REQUEST EXTENDED ERROR Command to the drive and\n"
     "         displays the extended error code.\n"},
    {"res", 48, CmdResetPorts,
     "Usage  : 'res'\n"
     "Action : Resets the primary IDE port by a fixed sequence of port writes.\n"},
    {"sm", 49, CmdSetMultiple,
     "Usage  : 'sm <Count>'\n"
     "Action : performs the SET MULTIPLE MODE Command to the drive: 'rm' then\n"
     "         reads blocks of <Count> sectors. 0 turns multiple mode off.\n"},
};
}  // namespace

const CommandGroup kControlCommands = {kControlRows, std::size(kControlRows)};
