#include "interp/command_loop.h"

#include "core/tool_state.h"
#include "interp/command_table.h"
#include "interp/words.h"
#include "platform/console.h"

namespace {
// Gets the next line into Tool.CommandLine; false when the console input has
// ended.
bool NextLine() {
  if (Tool.ScriptActive) {
    Tool.LineFromScript = true;
    Tool.ScriptFile.ReadLine(Tool.CommandLine);
    if (Tool.ScriptFile.AtEnd()) {
      Tool.ScriptActive = false;
      Tool.ScriptFile.Close();
    }
    return true;
  }
  Tool.LineFromScript = false;
  ConsoleWrite("\r\n>>");
  return ConsoleReadLine(Tool.CommandLine);
}
}  // namespace

void RunCommandLine() {
  Tool.CommandStatus = StatusUnknownCommand;
  std::string word = GetParameter(Tool.CommandLine, 0);
  if (word.empty() || word[0] == ';') {
    Tool.CommandStatus = StatusDone;
    return;
  }
  for (const CommandEntry& entry : CommandTable) {
    if (word == entry.Keyword) {
      Tool.CommandStatus = StatusDone;
      entry.Run();
      break;
    }
  }
  if (Tool.CommandStatus == StatusUnknownCommand) {
    ConsoleWriteLine(" No such command, press help <enter> for list of commands");
  } else if (Tool.CommandStatus == StatusInvalidParameter) {
    ConsoleWriteLine(" Invalid Parameter to command ");
  }
}

void CommandLoop() {
  while (Tool.CommandStatus <= 0) {
    if (!NextLine()) break;  // end of console input ends the program normally
    RunCommandLine();
  }
  ConsoleFlush();
}
