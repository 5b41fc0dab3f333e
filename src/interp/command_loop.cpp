#include "interp/command_loop.h"

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "interp/command_table.h"
#include "interp/interp_state.h"
#include "interp/script_control.h"
#include "interp/script_failure.h"
#include "interp/words.h"
#include "platform/terminal/console.h"
#include "platform/terminal/end_signals.h"

bool ReadNextLine() {
  if (Interp.ScriptActive) {
    Interp.LineFromScript = true;
    Interp.ScriptFile.ReadLine(Interp.CommandLine);
    Interp.ScriptLineNumber = Interp.ScriptFile.LineNumber();
    Interp.ScriptLineFileName = Interp.ScriptFileName;
    if (Interp.ScriptFile.AtEnd()) {
      Interp.ScriptActive = false;
      CloseScriptFile();
    }
    return true;
  }
  ReleaseClosedScript();
  Interp.LineFromScript = false;
  ConsoleWrite("\r\n>>");
  return ConsoleReadLine(Interp.CommandLine);
}

namespace {
// The line names @ataerror.
bool NamesResultVariable(const std::string& line) {
  return line.find("@ataerror") != std::string::npos;
}

void RunOneLine() {
  Interp.CommandStatus = StatusUnknownCommand;
  std::string word = GetParameter(Interp.CommandLine, 0);
  if (word.empty() || word[0] == ';') {
    Interp.CommandStatus = StatusDone;
    return;
  }
  if (const CommandEntry* entry = FindCommandEntry(word)) {
    Interp.CommandStatus = StatusDone;
    entry->Run();
  }
  if (Interp.CommandStatus == StatusUnknownCommand) {
    ConsoleWriteLine(" No such command, press help <enter> for list of commands");
  } else if (Interp.CommandStatus == StatusInvalidParameter) {
    ConsoleWriteLine(" Invalid Parameter to command ");
  }
  NoteScriptEnd();
}
}  // namespace

void RunCommandLine() {
  EndIfSignalled();  // a signal to end the program ends it between two lines
  // A line that names @ataerror looks at the result before it runs: a quit
  // on it already knows.
  NoteDriveResult(NamesResultVariable(Interp.CommandLine), false);
  const uint64_t commandsBefore = CommandsWritten();
  const uint16_t resultBefore = Drive.LastResult;
  RunOneLine();
  NoteDriveResult(false, CommandsWritten() != commandsBefore || Drive.LastResult != resultBefore);
}

void CommandLoop() {
  while (Interp.CommandStatus <= 0) {
    if (!ReadNextLine()) {
      Interp.ExitCode = ExitCodeAtEndOfInput(false);
      break;
    }
    RunCommandLine();
  }
  ConsoleFlush();
}
