#include "platform/terminal_mode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {
struct termios savedSettings;
int terminalFd = -1;
volatile sig_atomic_t rawActive = 0;

// Signals that end the process: the terminal is restored first. The first
// group arrives from outside and is raised again to die of it; the second is
// caused by the faulting instruction itself, which runs again with the
// previous handler (the default, or a sanitizer's) once ours returns.
constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousActions[NSIG];

void OnTerminatingSignal(int signalNumber, siginfo_t* info, void*) {
  LeaveRawTerminalMode();
  sigaction(signalNumber, &previousActions[signalNumber], nullptr);
  bool fault = false;
  for (int s : kFaultSignals) fault = fault || s == signalNumber;
  // A fault signal sent by kill() does not come back by itself.
  if (!fault || info == nullptr || info->si_code <= 0) raise(signalNumber);
}

void Install(int signalNumber, bool keepIgnored) {
  struct sigaction current;
  if (sigaction(signalNumber, nullptr, &current) != 0) return;
  // A signal the parent ignores (nohup, a background job) stays ignored.
  if (keepIgnored && current.sa_handler == SIG_IGN) return;
  previousActions[signalNumber] = current;
  struct sigaction action = {};
  action.sa_sigaction = OnTerminatingSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}
}  // namespace

bool EnterRawTerminalMode(int fd) {
  if (rawActive) return true;
  struct termios settings;
  if (!isatty(fd) || tcgetattr(fd, &settings) != 0) return false;
  savedSettings = settings;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  settings.c_lflag |= ISIG;
  // Enter arrives as CR (13), as a PC keyboard gives it.
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  terminalFd = fd;
  for (int s : kTerminatingSignals) Install(s, true);
  for (int s : kFaultSignals) Install(s, false);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;
  rawActive = 1;
  return true;
}

void LeaveRawTerminalMode() {
  if (!rawActive) return;
  rawActive = 0;
  tcsetattr(terminalFd, TCSANOW, &savedSettings);
}

bool RawTerminalModeActive() { return rawActive != 0; }
