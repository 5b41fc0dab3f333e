#include "interp/script_control.h"

#include <sys/stat.h>

#include "core/tool_state.h"

void AbandonScript() {
  Tool.ScriptFile.Close();
  Tool.ScriptActive = false;
  Tool.IfState = 0;
  Tool.CommandStatus = StatusInvalidParameter;
}

bool EnsureScriptOpen() {
  if (Tool.ScriptFile.IsOpen()) return true;
  return OpenScriptFile(Tool.ScriptFileName);
}

void SettleScriptPosition() {
  if (Tool.ScriptFile.AtEnd()) {
    Tool.ScriptFile.Close();
    Tool.ScriptActive = false;
  } else {
    Tool.ScriptActive = true;
  }
}

bool OpenScriptFile(const std::string& path) {
  int error = 0;
  if (!Tool.ScriptFile.Open(path, error)) return false;
  // fopen accepts a folder, whose reads then fail at once: it would pass for
  // an empty script and hide the mistake.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    Tool.ScriptFile.Close();
    return false;
  }
  return true;
}
