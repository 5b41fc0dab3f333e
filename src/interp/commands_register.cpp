/*
 * Gives the user direct access to the drive's registers and shows the register and variable
 * screens. inp and outp work on one register and repeat by the loop count; din and dout move a
 * block between the data register and Drive.TransferBuffer, once per command. Both block commands
 * use the buffer from its start, so a din replaces what a later dout would send.
 */
#include <iterator>
#include <span>

#include "display/format.h"
#include "display/screens.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "interp/command_table.h"
#include "interp/interp_state.h"
#include "interp/repeat.h"
#include "interp/variables_screen.h"
#include "interp/words.h"
#include "platform/terminal/console.h"

namespace {
// The count of din and dout: refused above the size of the TransferBuffer, so
// no word is ever moved to or from memory beyond it.
bool DataCount(uint16_t& count) {
  int32_t value = NumberWord(1);
  count = static_cast<uint16_t>(value);
  // Reset before the check, so a refused din or dout also uses up a pending loop count.
  Interp.LoopCount = 1;
  if (count > kTransferBufferSize) {
    Interp.CommandStatus = StatusInvalidParameter;
    return false;
  }
  return true;
}

// Spans the whole buffer whatever the count, so DataCount must accept the count before a transfer.
std::span<uint8_t> Buffer() {
  return {Drive.TransferBuffer, static_cast<size_t>(kTransferBufferSize)};
}
}  // namespace

void CmdInPort() {
  uint8_t reg = static_cast<uint8_t>(NumberWord(1));
  // The register number is parsed once, but the register is read anew in each repetition: after
  // 'loop 3', 'inp 7' prints three readings.
  RepeatByLoopCount(RepeatStop::Never,
                    [reg] { ConsoleWriteLine(HexString(ReadRegister(reg), 2)); });
}

void CmdOutPort() {
  uint8_t reg = static_cast<uint8_t>(NumberWord(1));
  uint8_t value = static_cast<uint8_t>(NumberWord(2));
  RepeatByLoopCount(RepeatStop::Never, [reg, value] {
    WriteRegister(reg, value);
    // Shows the byte that was sent, not one read back: 'outp 2 $1A0' writes and shows A0.
    ConsoleWriteLine(HexString(value, 2));
  });
}

void CmdDataIn() {
  uint16_t count = 0;
  if (DataCount(count)) ReadDataWords(count, Buffer());
}

void CmdDataOut() {
  uint16_t count = 0;
  if (DataCount(count)) WriteDataWords(count, Buffer());
}

void CmdTaskFile() { ShowTaskFile(); }

void CmdVars() { ShowVariables(); }

// The commands of this file: keywords, code, procedure and help page.
namespace {
// The limit of 32768 in the din and dout pages is plain text and must follow kTransferBufferSize
// by hand.
const CommandRow kRegisterRows[] = {
    {"vars", 5, CmdVars,
     "Usage  : 'vars'\n"
     "Action : Displays Contents of internal variables.\n"},
    {"dtf", 7, CmdTaskFile,
     "Usage  : 'dtf'\n"
     "Action : Displays contents of the TASK FILE REGISTERS\n"},
    {"inp", 35, CmdInPort,
     "Usage  : 'inp <Register>'\n"
     "Action : Reads the task file register <Register> and displays its value.\n"},
    {"outp", 36, CmdOutPort,
     "Usage  : 'outp <Register> <Value>'\n"
     "Action : Writes <Value> to the task file register <Register> and displays\n"
     "         the value.\n"},
    {"din", 46, CmdDataIn,
     "Usage  : 'din <Bytes>'\n"
     "Action : Reads <Bytes> bytes from the data register into internal Buffer,\n"
     "         starting at 0 (at most 32768).\n"},
    {"dout", 47, CmdDataOut,
     "Usage  : 'dout <Bytes>'\n"
     "Action : Writes <Bytes> bytes from internal Buffer, starting at 0, to the\n"
     "         data register (at most 32768).\n"},
};
}  // namespace

const CommandGroup kRegisterCommands = {kRegisterRows, std::size(kRegisterRows)};
