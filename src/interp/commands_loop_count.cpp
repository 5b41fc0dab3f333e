#include <iterator>
#include <string>

#include "interp/command_table.h"
#include "interp/interp_state.h"
#include "interp/report.h"
#include "interp/words.h"
#include "platform/terminal/console.h"

// loop: the repetitions of the next repeatable command, kept until one uses
// it. The display leaves its line open for the next prompt to close.
void CmdLoop() {
  std::string word = Word(1);
  if (word.empty()) {
    if (!ScriptRunning()) ConsoleWrite("Loop Count is " + std::to_string(Interp.LoopCount));
    return;
  }
  ParsedNumber number = ParseNumber(word);
  if (number.ErrorPosition != 0) {
    Interp.LoopCount = 1;
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  Interp.LoopCount = number.Value;
}

// The commands of this file: keywords, code, procedure and help page.
namespace {
const CommandRow kCountRows[] = {
    {"loop", 16, CmdLoop,
     "Usage  : 'loop [Count]'\n"
     "Action : Sets the loop count: the next read, rm, verify, write, translate,\n"
     "         format, inp or outp runs [Count] times, then the count is 1 again.\n"
     "         A count of 0 or less runs the next one not at all.\n"
     "         If no Parameter is specified the current loop count is displayed.\n"},
};
}  // namespace

const CommandGroup kCountCommands = {kCountRows, std::size(kCountRows)};
