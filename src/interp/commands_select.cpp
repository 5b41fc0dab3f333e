#include <string>

#include "display/format.h"
#include "drive/registers.h"
#include "drive/tool_state.h"
#include "interp/commands.h"
#include "interp/words.h"
#include "platform/terminal/console.h"

namespace {
// Sets field from word 1 when it is in {first, second}; otherwise the field
// takes the fallback and the parameter is rejected.
void SetFromWord(uint8_t& field, uint8_t first, uint8_t second, uint8_t fallback) {
  field = static_cast<uint8_t>(NumberWord(1));
  if (field != first && field != second) {
    field = fallback;
    Tool.CommandStatus = StatusInvalidParameter;
  }
}
}  // namespace

void CmdDrive() {
  if (Word(1).empty()) {
    ConsoleWriteLine("Current drive is " + std::to_string(Tool.DriveNumber));
    return;
  }
  SetFromWord(Tool.DriveNumber, 0, 1, 0);
  // Selects the drive at once, also the fallback after a rejected number.
  WriteRegister(RegDriveHead, static_cast<uint8_t>(0xA0 + 16 * Tool.DriveNumber));
}

void CmdBase() {
  if (Word(1).empty()) {
    ConsoleWriteLine("Current base is " + HexString(Tool.IoBase, 4));
    return;
  }
  Tool.IoBase = static_cast<uint16_t>(NumberWord(1));
}

void CmdAdapter() {
  if (Word(1).empty()) {
    ConsoleWriteLine("Current Adapter is " + std::to_string(Tool.Adapter));
    return;
  }
  SetFromWord(Tool.Adapter, 0, 1, 0);
}

void CmdSocket() {
  if (Word(1).empty()) {
    ConsoleWriteLine("Current Socket is " + std::to_string(Tool.Socket));
    return;
  }
  SetFromWord(Tool.Socket, 1, 2, 1);
}

// lba: the addressing of the transfers, CHS (0, the start-up mode) or LBA
// (1).
void CmdLba() {
  if (Word(1).empty()) {
    ConsoleWriteLine(std::string("Current addressing is ") + (Tool.LbaMode != 0 ? "LBA" : "CHS"));
    return;
  }
  SetFromWord(Tool.LbaMode, 0, 1, Tool.LbaMode);
}
