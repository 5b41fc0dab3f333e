#include "interp/one_shot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ata/control.h"
#include "core/exit_codes.h"
#include "core/tool_state.h"
#include "display/format.h"
#include "interp/command_loop.h"
#include "platform/console.h"

namespace {
// A script line on stderr, control bytes shown as "." so that the message
// stays one line and sends nothing to a terminal.
std::string PrintableLine(const std::string& line) {
  std::string shown;
  for (char ch : line) {
    auto c = static_cast<unsigned char>(ch);
    shown.push_back(c < 32 || c == 127 ? '.' : ch);
  }
  return shown;
}
}  // namespace

int RunExecuteLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  Tool.ScriptFileName = kExecuteLinesName;
  Tool.ScriptFile.OpenText(std::move(text));
  Tool.ScriptActive = true;

  bool endedOnError = false;
  std::string failedScript;
  int failedLineNumber = 0;
  std::string failedLine;
  while (Tool.CommandStatus <= 0 && Tool.ScriptActive) {
    std::string script = Tool.ScriptFileName;
    int lineNumber = Tool.ScriptFile.LineNumberAt(Tool.ScriptFile.Tell());
    ReadNextLine();
    std::string line = Tool.CommandLine;
    RunCommandLine();
    endedOnError = Tool.CommandStatus == StatusUnknownCommand ||
                   Tool.CommandStatus == StatusInvalidParameter;
    if (endedOnError) {
      failedScript = script;
      failedLineNumber = lineNumber;
      failedLine = line;
    }
  }
  ConsoleFlush();
  if (Tool.CommandStatus > 0) return Tool.ExitCode;
  if (!endedOnError) return kExitNormal;
  std::string where = "script " + failedScript + " ended on an error";
  if (failedLineNumber > 0) where += " at line " + std::to_string(failedLineNumber);
  std::fprintf(stderr, "vata: %s: %s\n", where.c_str(), PrintableLine(failedLine).c_str());
  return kExitScriptFailed;
}

int PrintIdentifyData() {
  uint8_t* slot = Tool.IdentifyTable[Tool.DriveNumber == 0 ? 0 : 1];
  Tool.LastResult = IdentifyDrive(Tool.DriveNumber, slot);
  if (Tool.LastResult != 0) {
    std::string reason = (Tool.LastResult & 0xFF) == 0xFF
                             ? "Timeout"
                             : "ATA Error " + HexString(Tool.LastResult & 0xFF, 2);
    std::fprintf(stderr, "vata: the drive did not give its IDENTIFY data: %s\n", reason.c_str());
    return kExitStartupFailure;
  }
  std::string words;
  for (int word = 0; word < 256; ++word) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", slot[2 * word] | (slot[2 * word + 1] << 8));
    words += text;
    words += word % 8 == 7 ? '\n' : ' ';
  }
  errno = 0;
  if (std::fwrite(words.data(), 1, words.size(), stdout) != words.size() ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "vata: cannot write the IDENTIFY data: %s\n", std::strerror(errno));
    return kExitOutputFailed;
  }
  return kExitNormal;
}
