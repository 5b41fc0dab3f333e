#include "interp/command_loop.h"

#include "drive/registers.h"
#include "drive/tool_state.h"
#include "interp/command_table.h"
#include "interp/script_control.h"
#include "interp/script_failure.h"
#include "interp/words.h"
#include "platform/terminal/console.h"
#include "platform/terminal/end_signals.h"

bool ReadNextLine() {
  if (Tool.ScriptActive) {
    Tool.LineFromScript = true;
    Tool.ScriptFile.ReadLine(Tool.CommandLine);
    Tool.ScriptLineNumber = Tool.ScriptFile.LineNumber();
    Tool.ScriptLineFileName = Tool.ScriptFileName;
    if (Tool.ScriptFile.AtEnd()) {
      Tool.ScriptActive = false;
      CloseScriptFile();
    }
    return true;
  }
  ReleaseClosedScript();
  Tool.LineFromScript = false;
  ConsoleWrite("\r\n>>");
  return ConsoleReadLine(Tool.CommandLine);
}

namespace {
// The line names @ataerror.
bool NamesResultVariable(const std::string& line) {
  return line.find("@ataerror") != std::string::npos;
}

void RunOneLine() {
  Tool.CommandStatus = StatusUnknownCommand;
  std::string word = GetParameter(Tool.CommandLine, 0);
  if (word.empty() || word[0] == ';') {
    Tool.CommandStatus = StatusDone;
    return;
  }
  if (const CommandEntry* entry = FindCommandEntry(word)) {
    Tool.CommandStatus = StatusDone;
    entry->Run();
  }
  if (Tool.CommandStatus == StatusUnknownCommand) {
    ConsoleWriteLine(" No such command, press help <enter> for list of commands");
  } else if (Tool.CommandStatus == StatusInvalidParameter) {
    ConsoleWriteLine(" Invalid Parameter to command ");
  }
  NoteScriptEnd();
}
}  // namespace

void RunCommandLine() {
  EndIfSignalled();  // a signal to end the program ends it between two lines
  // A line that names @ataerror looks at the result before it runs: a quit
  // on it already knows.
  NoteDriveResult(NamesResultVariable(Tool.CommandLine), false);
  const uint64_t commandsBefore = CommandsWritten();
  const uint16_t resultBefore = Tool.LastResult;
  RunOneLine();
  NoteDriveResult(false, CommandsWritten() != commandsBefore || Tool.LastResult != resultBefore);
}

void CommandLoop() {
  while (Tool.CommandStatus <= 0) {
    if (!ReadNextLine()) {
      Tool.ExitCode = ExitCodeAtEndOfInput(false);
      break;
    }
    RunCommandLine();
  }
  ConsoleFlush();
}
