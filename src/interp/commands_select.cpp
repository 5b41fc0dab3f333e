/*
 * Chooses which device the other commands talk to and how sectors are addressed. Each command
 * shows its current setting when word 1 is empty and otherwise stores the new one in Drive, where
 * later commands find it. Settings with two legal values go through SetFromWord, which also
 * reports a rejected number. Only drive writes to the hardware here; the others just change a
 * field.
 */
#include <iterator>
#include <string>

#include "display/format.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "interp/command_table.h"
#include "interp/interp_state.h"
#include "interp/words.h"
#include "platform/terminal/console.h"

namespace {
// Sets field from word 1 when it is in {first, second}; otherwise the field
// takes the fallback and the parameter is rejected.
void SetFromWord(uint8_t& field, uint8_t first, uint8_t second, uint8_t fallback) {
  // The field holds the new number even before it is checked. The fallback is passed by value, so
  // it survives this when the caller passes the field itself.
  field = static_cast<uint8_t>(NumberWord(1));
  if (field != first && field != second) {
    field = fallback;
    Interp.CommandStatus = StatusInvalidParameter;
  }
}
}  // namespace

// The register value is $A0 for drive 0 and $B0 for drive 1, with the four head bits zero. It is
// built from DriveNumber, so the write has to come after SetFromWord.
void CmdDrive() {
  if (Word(1).empty()) {
    ConsoleWriteLine("Current drive is " + std::to_string(Drive.DriveNumber));
    return;
  }
  SetFromWord(Drive.DriveNumber, 0, 1, 0);
  // Selects the drive at once, also the fallback after a rejected number.
  WriteRegister(RegDriveHead, static_cast<uint8_t>(0xA0 + 16 * Drive.DriveNumber));
}

void CmdBase() {
  if (Word(1).empty()) {
    ConsoleWriteLine("Current base is " + HexString(Drive.IoBase, 4));
    return;
  }
  // Takes other addresses than the two on the help page, cut to 16 bits, and touches no register:
  // the new base counts from the next access on.
  Drive.IoBase = static_cast<uint16_t>(NumberWord(1));
}

void CmdAdapter() {
  if (Word(1).empty()) {
    ConsoleWriteLine("Current Adapter is " + std::to_string(Drive.Adapter));
    return;
  }
  SetFromWord(Drive.Adapter, 0, 1, 0);
}

void CmdSocket() {
  if (Word(1).empty()) {
    ConsoleWriteLine("Current Socket is " + std::to_string(Drive.Socket));
    return;
  }
  // Sockets count from 1, unlike drives and adapters: 'socket 0' is rejected and leaves socket 1
  // selected.
  SetFromWord(Drive.Socket, 1, 2, 1);
}

// lba: the addressing of the transfers, CHS (0, the start-up mode) or LBA
// (1).
void CmdLba() {
  if (Word(1).empty()) {
    // The std::string is needed because two C strings cannot be joined with +.
    ConsoleWriteLine(std::string("Current addressing is ") + (Drive.LbaMode != 0 ? "LBA" : "CHS"));
    return;
  }
  // The current mode is its own fallback, so a typo does not change how later address words are
  // read: 'lba 5' under LBA is rejected and the mode stays 1.
  SetFromWord(Drive.LbaMode, 0, 1, Drive.LbaMode);
}

// The commands of this file: keywords, code, procedure and help page.
namespace {
// The lba page describes word positions that the transfer commands decide: LBA in word 1, count in
// word 2, file name in word 3. Change them together.
const CommandRow kSelectRows[] = {
    {"drive", 1, CmdDrive,
     "Usage  : 'drive [ 0 | 1 ] '\n"
     "Action : Selects current drive ( 0 = MASTER\t1 = SLAVE).\n"
     "         If no Parameter is specified the current drive is displayed.\n"},
    {"base", 2, CmdBase,
     "Usage  : 'base  [ $170 | $1F0 ] '\n"
     "Action : Selects current I/O Base Adress\n"
     "         If no Parameter is specified the current I/O Base adress is displayed.\n"},
    {"adapter", 23, CmdAdapter,
     "Usage  : 'adapter [ 0 | 1 ]'\n"
     "Action : Selects the current Socket Services adapter.\n"
     "         If no Parameter is specified the current adapter is displayed.\n"},
    {"socket", 24, CmdSocket,
     "Usage  : 'socket [ 1 | 2 ]'\n"
     "Action : Selects the current Socket Services socket.\n"
     "         If no Parameter is specified the current socket is displayed.\n"},
    {"lba", 51, CmdLba,
     "Usage  : 'lba [ 0 | 1 ] '\n"
     "Action : Selects the addressing of read, rm, verify, write, translate and\n"
     "         erase: 0 = Cylinder Head Sector (the default), 1 = LBA.\n"
     "         Under 'lba 1' the address of these commands is one number, the\n"
     "         LBA (decimal or $hex, up to 48 bits), followed by the count and,\n"
     "         for read and write, the file name. Sectors from LBA 268435455 on\n"
     "         are reached by the 48-bit commands when the drive has them.\n"
     "         @lba gives the current LBA.\n"
     "         If no Parameter is specified the current addressing is displayed.\n"},
};
}  // namespace

const CommandGroup kSelectCommands = {kSelectRows, std::size(kSelectRows)};
