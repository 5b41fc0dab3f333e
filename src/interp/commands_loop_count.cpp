#include <string>

#include "drive/tool_state.h"
#include "interp/commands.h"
#include "interp/report.h"
#include "interp/words.h"
#include "platform/terminal/console.h"

// loop: the repetitions of the next repeatable command, kept until one uses
// it. The display leaves its line open for the next prompt to close.
void CmdLoop() {
  std::string word = Word(1);
  if (word.empty()) {
    if (!ScriptRunning()) ConsoleWrite("Loop Count is " + std::to_string(Tool.LoopCount));
    return;
  }
  ParsedNumber number = ParseNumber(word);
  if (number.ErrorPosition != 0) {
    Tool.LoopCount = 1;
    Tool.CommandStatus = StatusInvalidParameter;
    return;
  }
  Tool.LoopCount = number.Value;
}
