#include "interp/script_control.h"

#include <sys/stat.h>

#include <utility>

#include "core/tool_state.h"

namespace {
TextFile closed_script;

// Whether opening the path again would give the lines the closed file holds:
// it was read whole, and the path leads to the same file, unchanged since. A
// pipe or FIFO has given all its lines already, so its copy is all there is
// while the path still leads to it.
bool SameLines(const std::string& path, const TextFile& file) {
  if (file.FromText()) return true;  // lines given on the command line have no file
  if (!file.InMemory()) return false;
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return false;
  const struct stat& opened = file.OpenedStatus();
  if (S_ISFIFO(opened.st_mode)) return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
         named.st_size == opened.st_size && named.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
         named.st_mtim.tv_nsec == opened.st_mtim.tv_nsec && named.st_ctim.tv_sec == opened.st_ctim.tv_sec &&
         named.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
}
}  // namespace

void AbandonScript() {
  Tool.ScriptFile.Close();
  Tool.ScriptActive = false;
  Tool.IfState = 0;
  Tool.CommandStatus = StatusInvalidParameter;
}

bool EnsureScriptOpen() {
  if (Tool.ScriptFile.IsOpen()) return true;
  if (closed_script.IsOpen() && SameLines(Tool.ScriptFileName, closed_script)) {
    Tool.ScriptFile = std::move(closed_script);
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
  return Tool.ScriptFile.Open(path, error);
}
