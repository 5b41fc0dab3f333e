#include "interp/one_shot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/health_report.h"
#include "display/identify_json.h"
#include "display/screens.h"
#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/smart_health.h"
#include "drive/waits.h"
#include "interp/command_loop.h"
#include "interp/interp_state.h"
#include "interp/report.h"
#include "interp/script_failure.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"
#include "standard/ata_codes.h"

// The lines run as one script held in memory; a line that ends on an error
// is recorded by the command loop as for any script, and the end of the
// lines is the end of input.
int RunExecuteLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  Interp.ScriptFileName = kExecuteLinesName;
  Interp.ScriptFile.OpenText(std::move(text));
  Interp.ScriptActive = true;
  while (Interp.CommandStatus <= 0 && Interp.ScriptActive) {
    ReadNextLine();
    RunCommandLine();
  }
  ConsoleFlush();
  if (Interp.CommandStatus > 0) return Interp.ExitCode;
  return ExitCodeAtEndOfInput(false);
}

bool OneShotLineRunning() {
  return Interp.LineFromScript && Interp.ScriptLineFileName == kExecuteLinesName;
}

namespace {
// IDENTIFY of the current drive into its slot; false (with the reason on
// stderr) when the drive gives none.
bool ReadIdentifyForOneShot(uint8_t*& slot) {
  slot = Drive.IdentifyTable[Drive.DriveNumber == 0 ? 0 : 1];
  Drive.LastResult = IdentifyDrive(Drive.DriveNumber, slot);
  if (Drive.LastResult == 0) return true;
  // IDENTIFY's wait ends the same way for a drive that never answered and
  // one that refused; the status the drive left tells them apart.
  const uint16_t failure = Drive.LastResult == ResultTimeout ? FailureResult() : Drive.LastResult;
  std::string why = DriveResultText(failure);
  if (failure <= 0xFF && (failure & ErrorABRT) != 0) why = "Aborted (" + why + ")";
  WriteErrorLine("the drive did not give its IDENTIFY data: " + why);
  return false;
}

int WriteStandardOutput(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    WriteOutputFailureLine(errno);
    return kExitOutputFailed;
  }
  return kExitNormal;
}
}  // namespace

int PrintHealth(bool json) {
  uint8_t* slot = nullptr;
  if (!ReadIdentifyForOneShot(slot)) return kExitStartupFailure;
  SmartHealth health;
  ReadSmartHealth(slot, health);
  const int code = HealthExitCode(health);
  const int written =
      WriteStandardOutput(json ? HealthJson(health, slot, code) : HealthText(health));
  return written != kExitNormal ? written : code;
}

int PrintIdentifyData(IdentifyForm form) {
  uint8_t* slot = nullptr;
  if (!ReadIdentifyForOneShot(slot)) return kExitStartupFailure;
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
  return WriteStandardOutput(words);
}
