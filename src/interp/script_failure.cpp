#include "interp/script_failure.h"

#include <cstdio>
#include <string>
#include <vector>

#include "drive/exit_codes.h"
#include "drive/tool_state.h"
#include "interp/report.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

namespace {
// A long piped session may fail a script on every line; the first ones are
// named and the rest counted.
constexpr size_t kNamedFailures = 100;

// The last failed drive command of a script that no line has looked at.
std::string uncheckedFailure;

// "at line N: LINE" for the line being run, control characters shown as "."
// so that the message stays one line.
std::string AtScriptLine() {
  std::string line;
  for (char c : Tool.CommandLine) {
    const unsigned char byte = static_cast<unsigned char>(c);
    line.push_back(byte < 0x20 || byte == 0x7F ? '.' : c);
  }
  return "at line " + std::to_string(Tool.ScriptLineNumber) + ": " + line;
}
}  // namespace

void NoteScriptEnd() {
  if (!Tool.LineFromScript || Tool.ScriptActive) return;
  if (Tool.CommandStatus != StatusUnknownCommand && Tool.CommandStatus != StatusInvalidParameter)
    return;
  ++Tool.ScriptFailureCount;
  if (Tool.ScriptFailures.size() == kNamedFailures) return;
  Tool.ScriptFailures.push_back("script " + Tool.ScriptLineFileName + " ended on an error " +
                                AtScriptLine());
}

void NoteDriveResult(bool lookedAtResult, bool driveCommandRan) {
  if (lookedAtResult) uncheckedFailure.clear();
  if (!Tool.LineFromScript || !driveCommandRan || Tool.LastResult == 0) return;
  uncheckedFailure = "script " + Tool.ScriptLineFileName + ": a drive command failed (" +
                     DriveResultText(Tool.LastResult) + ") and no line looked at @ataerror " +
                     AtScriptLine();
}

int ExitCodeOfUncheckedFailure() {
  if (uncheckedFailure.empty()) return kExitNormal;
  WriteErrorLine(uncheckedFailure);
  return kExitScriptFailed;
}

int ExitCodeAtEndOfInput(bool waitingForKey) {
  std::vector<std::string> reasons = Tool.ScriptFailures;
  if (!uncheckedFailure.empty()) reasons.push_back(uncheckedFailure);
  if (Tool.ScriptFailureCount > reasons.size()) {
    reasons.push_back("and " + std::to_string(Tool.ScriptFailureCount - reasons.size()) +
                      " more scripts ended on an error");
  }
  if (waitingForKey && Tool.LineFromScript) {
    reasons.push_back("input ended while script " + Tool.ScriptLineFileName + " waited for a key " +
                      AtScriptLine());
  }
  if (reasons.empty()) return kExitNormal;
  for (const std::string& reason : reasons) WriteErrorLine(reason);
  return kExitScriptFailed;
}
