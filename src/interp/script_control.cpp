#include "interp/script_control.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "interp/interp_state.h"
#include "platform/files/files.h"

namespace {

// Whether the opened file and the one the path names now are the same file,
// unchanged.
bool SameOpening(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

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
  if (S_ISFIFO(opened.st_mode))
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  return SameOpening(named, opened);
}

// The same, asked of the system only when the answer may have changed since
// it was last yes: after this program has written a file, or when a tenth
// of a second has passed (another program may have written the script). A
// loop whose goto is the script's last line thus costs no system call per
// pass.
constexpr std::chrono::milliseconds kOutsideChangeCheck{100};

bool StillSameLines(const std::string& path, const TextFile& file) {
  const auto now = std::chrono::steady_clock::now();
  if (Interp.Confirmed.Valid && file.InMemory() && Interp.Confirmed.Changes == FileChangesMade() &&
      now - Interp.Confirmed.At < kOutsideChangeCheck && Interp.Confirmed.Path == path &&
      SameOpening(Interp.Confirmed.Opened, file.OpenedStatus())) {
    return true;
  }
  Interp.Confirmed.Valid = SameLines(path, file);
  if (Interp.Confirmed.Valid) {
    Interp.Confirmed.Path = path;
    Interp.Confirmed.Opened = file.OpenedStatus();
    Interp.Confirmed.Changes = FileChangesMade();
    Interp.Confirmed.At = now;
  }
  return Interp.Confirmed.Valid;
}
}  // namespace

void AbandonScript() {
  Interp.ScriptFile.Close();
  Interp.ScriptActive = false;
  Interp.IfState = 0;
  Interp.CommandStatus = StatusInvalidParameter;
}

bool EnsureScriptOpen() {
  if (Interp.ScriptFile.IsOpen()) {
    // A copy read whole at the opening: the jump goes into the file as it
    // stands now, so a script rewritten since, by itself or by another
    // program, is read again. A name that leads nowhere any more (the file
    // was removed) leaves the lines the script was read with.
    const TextFile& file = Interp.ScriptFile;
    if (!file.InMemory() || file.FromText() || StillSameLines(Interp.ScriptFileName, file))
      return true;
    struct stat named {};
    if (::stat(Interp.ScriptFileName.c_str(), &named) != 0) return true;
    return OpenScriptFile(Interp.ScriptFileName);
  }
  if (Interp.ClosedScript.IsOpen() && StillSameLines(Interp.ScriptFileName, Interp.ClosedScript)) {
    Interp.ScriptFile = std::move(Interp.ClosedScript);
    return true;
  }
  return OpenScriptFile(Interp.ScriptFileName);
}

void CloseScriptFile() { Interp.ClosedScript = std::move(Interp.ScriptFile); }

void ReleaseClosedScript() { Interp.ClosedScript.Close(); }

void SettleScriptPosition() {
  if (Interp.ScriptFile.AtEnd()) {
    Interp.ScriptFile.Close();
    Interp.ScriptActive = false;
  } else {
    Interp.ScriptActive = true;
  }
}

bool OpenScriptFile(const std::string& path) {
  Interp.ClosedScript.Close();
  int error = 0;
  if (!Interp.ScriptFile.Open(path, error)) return false;
  ReserveRunningScript();
  return true;
}

void ReserveRunningScript() {
  const struct stat& info = Interp.ScriptFile.OpenedStatus();
  if (Interp.ScriptFile.IsOpen() && S_ISREG(info.st_mode)) {
    ReserveFile(info.st_dev, info.st_ino, FileRole::Script);
  }
}
