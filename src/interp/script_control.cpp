#include "interp/script_control.h"

#include <sys/stat.h>

#include <utility>

#include "core/tool_state.h"

namespace {
TextFile closed_script;

// Whether the path still leads to the open file; open receives its stat.
bool SameFile(const std::string& path, const TextFile& file, struct stat& open) {
  struct stat named {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(file.Descriptor(), &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino && S_ISREG(named.st_mode);
}
}  // namespace

void AbandonScript() {
  Tool.ScriptFile.Close();
  Tool.ScriptActive = false;
  Tool.IfState = 0;
  Tool.CommandStatus = StatusInvalidParameter;
}

bool EnsureScriptOpen(struct stat& opened, bool& checked) {
  checked = false;
  if (Tool.ScriptFile.IsOpen()) return true;
  if (closed_script.IsOpen() && SameFile(Tool.ScriptFileName, closed_script, opened)) {
    // Opening the name again would give this very file.
    Tool.ScriptFile = std::move(closed_script);
    checked = true;
    return true;
  }
  return OpenScriptFile(Tool.ScriptFileName);
}

void CloseScriptFile() { closed_script = std::move(Tool.ScriptFile); }

void ReleaseClosedScript() { closed_script.Close(); }

void SettleScriptPosition() {
  if (Tool.ScriptFile.AtEnd()) {
    Tool.ScriptFile.Close();
    Tool.ScriptActive = false;
  } else {
    Tool.ScriptActive = true;
  }
}

bool OpenScriptFile(const std::string& path) {
  closed_script.Close();
  int error = 0;
  if (!Tool.ScriptFile.Open(path, error)) return false;
  // fopen accepts a folder, whose reads then fail at once: it would pass for
  // an empty script and hide the mistake.
  struct stat info {};
  if (::fstat(Tool.ScriptFile.Descriptor(), &info) == 0 && S_ISDIR(info.st_mode)) {
    Tool.ScriptFile.Close();
    return false;
  }
  return true;
}
