#include "platform/terminal/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/terminal/screen_area.h"
#include "platform/terminal/terminal_mode.h"

namespace {
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signal flags: set by the handler, so they belong to the process and to no
// state (a handler may touch nothing but a sig_atomic_t).
volatile sig_atomic_t pending = 0;
volatile sig_atomic_t held = 0;
void (*endAction)(int) = nullptr;
bool ending = false;

void OnEndSignal(int signalNumber) {
  if (pending != 0) {
    // Asked twice: the program ends now, without waiting for a safe point.
    // Only the terminal is given back; the drive keeps what it has.
    ReleaseTextScreenAreaInSignal();
    LeaveRawTerminalMode();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    _exit(128 + signalNumber);
  }
  pending = signalNumber;
}
}  // namespace

void InstallEndSignals(void (*end)(int signalNumber)) {
  endAction = end;
  for (int s : kEndSignals) {
    struct sigaction current;
    if (sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    // No SA_RESTART: a wait for input comes back (EINTR) and reaches the
    // safe point there.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

int PendingEndSignal() { return pending; }

void HoldEndSignals(bool hold) { held = hold ? 1 : 0; }

void EndIfSignalled() {
  if (pending == 0 || held != 0 || endAction == nullptr || ending) return;
  ending = true;
  endAction(pending);
}

const char* EndSignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}
