/*
 * Decides whether a run that used scripts ends with a failure code, and words the reasons. The
 * Note functions build finished message texts in Interp right after a line has run, while its
 * number and file name are still current; the exit-code functions only read those texts. Failures
 * that ended a script pile up in a list, whereas an unchecked drive failure has a single slot that
 * a later one overwrites.
 */
#include "interp/script_failure.h"

#include <cstdio>
#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "interp/interp_state.h"
#include "interp/report.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

namespace {
// A long piped session may fail a script on every line; the first ones are
// named and the rest counted.
constexpr size_t kNamedFailures = 100;

// "at line N: LINE" for the line being run, control characters shown as "."
// so that the message stays one line.
std::string AtScriptLine() {
  std::string line;
  for (char c : Interp.CommandLine) {
    // Without the cast, bytes from 80h on would be negative where char is signed and turn into
    // dots.
    const unsigned char byte = static_cast<unsigned char>(c);
    line.push_back(byte < 0x20 || byte == 0x7F ? '.' : c);
  }
  return "at line " + std::to_string(Interp.ScriptLineNumber) + ": " + line;
}
}  // namespace

void NoteScriptEnd() {
  // A refused line with more script lines after it does not count. AbandonScript clears
  // ScriptActive and sets the invalid-parameter status, so a script it ends is counted.
  if (!Interp.LineFromScript || Interp.ScriptActive) return;
  if (Interp.CommandStatus != StatusUnknownCommand &&
      Interp.CommandStatus != StatusInvalidParameter)
    return;
  // Counts on past the list's cap: after 103 failures the list holds 100 and the closing message
  // says "and 3 more".
  ++Interp.ScriptFailureCount;
  if (Interp.ScriptFailures.size() == kNamedFailures) return;
  Interp.ScriptFailures.push_back("script " + Interp.ScriptLineFileName + " ended on an error " +
                                  AtScriptLine());
}

void NoteDriveResult(bool lookedAtResult, bool driveCommandRan) {
  // Cleared first, so that a line which looks at @ataerror and then fails itself is still
  // remembered.
  if (lookedAtResult) Interp.UncheckedDriveFailure.clear();
  if (!Interp.LineFromScript || !driveCommandRan || Drive.LastResult == 0) return;
  Interp.UncheckedDriveFailure = "script " + Interp.ScriptLineFileName +
                                 ": a drive command failed (" + DriveResultText(Drive.LastResult) +
                                 ") and no line looked at @ataerror " + AtScriptLine();
}

int ExitCodeOfUncheckedFailure() {
  if (Interp.UncheckedDriveFailure.empty()) return kExitNormal;
  WriteErrorLine(Interp.UncheckedDriveFailure);
  return kExitScriptFailed;
}

int ExitCodeAtEndOfInput(bool waitingForKey) {
  std::vector<std::string> reasons = Interp.ScriptFailures;
  if (Interp.ScriptFailureCount > reasons.size()) {
    reasons.push_back("and " + std::to_string(Interp.ScriptFailureCount - reasons.size()) +
                      " more scripts ended on an error");
  }
  if (!Interp.UncheckedDriveFailure.empty()) reasons.push_back(Interp.UncheckedDriveFailure);
  if (waitingForKey && Interp.LineFromScript) {
    reasons.push_back("input ended while script " + Interp.ScriptLineFileName +
                      " waited for a key " + AtScriptLine());
  }
  if (reasons.empty()) return kExitNormal;
  for (const std::string& reason : reasons) WriteErrorLine(reason);
  return kExitScriptFailed;
}
