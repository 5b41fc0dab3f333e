#include "interp/one_shot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/identify_json.h"
#include "display/screens.h"
#include "drive/control.h"
#include "drive/exit_codes.h"
#include "drive/tool_state.h"
#include "interp/command_loop.h"
#include "interp/report.h"
#include "interp/script_failure.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

// The lines run as one script held in memory; a line that ends on an error
// is recorded by the command loop as for any script, and the end of the
// lines is the end of input.
int RunExecuteLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  Tool.ScriptFileName = kExecuteLinesName;
  Tool.ScriptFile.OpenText(std::move(text));
  Tool.ScriptActive = true;
  while (Tool.CommandStatus <= 0 && Tool.ScriptActive) {
    ReadNextLine();
    RunCommandLine();
  }
  ConsoleFlush();
  if (Tool.CommandStatus > 0) return Tool.ExitCode;
  return ExitCodeAtEndOfInput(false);
}

bool OneShotLineRunning() {
  return Tool.LineFromScript && Tool.ScriptLineFileName == kExecuteLinesName;
}

int PrintIdentifyData(IdentifyForm form) {
  uint8_t* slot = Tool.IdentifyTable[Tool.DriveNumber == 0 ? 0 : 1];
  Tool.LastResult = IdentifyDrive(Tool.DriveNumber, slot);
  if (Tool.LastResult != 0) {
    WriteErrorLine("the drive did not give its IDENTIFY data: " + DriveResultText(Tool.LastResult));
    return kExitStartupFailure;
  }
  if (form == IdentifyForm::Text) {
    ShowDriveInformation(slot);
    ConsoleFlush();
    return kExitNormal;  // the console's own failure action ends a lost output
  }
  std::string words;
  if (form == IdentifyForm::Json) words = IdentifyJson(slot);
  for (int word = 0; form == IdentifyForm::Raw && word < 256; ++word) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", slot[2 * word] | (slot[2 * word + 1] << 8));
    words += text;
    words += word % 8 == 7 ? '\n' : ' ';
  }
  errno = 0;
  if (std::fwrite(words.data(), 1, words.size(), stdout) != words.size() ||
      std::fflush(stdout) != 0) {
    WriteOutputFailureLine(errno);
    return kExitOutputFailed;
  }
  return kExitNormal;
}
