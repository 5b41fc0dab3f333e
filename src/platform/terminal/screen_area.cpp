#include "platform/terminal/screen_area.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files/file_checks.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

namespace {
// Save the cursor, set the scrolling area (which homes the cursor), restore
// the cursor: the screen and the cursor stay where they are.
constexpr char kKeepRows[] =
    "\x1b"
    "7\x1b[1;25r\x1b"
    "8";
constexpr char kAllRows[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8";

// The terminal's scrolling area, one per process; the flags are read by the
// SIGWINCH handler and the exit path, so they stay plain flags of the process.
int areaFd = -1;
volatile sig_atomic_t kept = 0;     // the area is wanted on areaFd
volatile sig_atomic_t rowsSet = 0;  // the terminal has the scrolling area set
volatile sig_atomic_t resized = 0;
bool warned = false;

void OnResize(int) { resized = 1; }

void WatchResizes() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

// The size that was too small, until the line about it is written.
int smallColumns = 0, smallRows = 0;
bool smallPending = false;

void WriteSmallWarning() {
  smallPending = false;
  WriteErrorLineUnflushed("the menu needs a screen of 80x25; this terminal has " +
                          std::to_string(smallColumns) + "x" + std::to_string(smallRows));
}

// atStart: the area is being taken, before the menu's first screen; later a
// line on a terminal stderr would be cleared away by the next screen, so it
// waits for the area's release.
bool Apply(bool atStart) {
  winsize size = {};
  if (::ioctl(areaFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  bool warnedNow = false;
  if ((size.ws_row < kScreenRows || size.ws_col < kScreenColumns) && !warned) {
    warned = true;
    smallColumns = size.ws_col;
    smallRows = size.ws_row;
    smallPending = true;
    if (atStart || ::isatty(2) != 1) {
      WriteSmallWarning();
      warnedNow = atStart;
    }
  }
  if (size.ws_row > kScreenRows) {
    WriteAll(areaFd, kKeepRows, sizeof kKeepRows - 1);
    rowsSet = 1;
  } else if (rowsSet) {
    WriteAll(areaFd, kAllRows, sizeof kAllRows - 1);
    rowsSet = 0;
  }
  return warnedNow;
}
}  // namespace

bool KeepTextScreenArea(int fd) {
  WatchResizes();
  areaFd = fd;
  kept = 1;
  resized = 0;
  return Apply(true);
}

void ReleaseTextScreenArea() {
  const bool wasKept = kept != 0;
  kept = 0;
  if (rowsSet) WriteAll(areaFd, kAllRows, sizeof kAllRows - 1);
  rowsSet = 0;
  if (wasKept && smallPending) WriteSmallWarning();
}

bool SmallTerminalLinePending() { return kept != 0 && smallPending; }

void FollowTerminalSize() {
  if (!resized || !kept) return;
  resized = 0;
  Apply(false);
}

bool ReleaseTextScreenAreaInSignal() {
  if (rowsSet) {
    WriteAll(areaFd, kAllRows, sizeof kAllRows - 1);
    rowsSet = 0;
  }
  return kept != 0;
}

void TextScreenAreaNeedsRefresh() { resized = 1; }

int TerminalColumns(int fd) {
  winsize size = {};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
