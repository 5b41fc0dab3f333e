#include "platform/terminal/terminal_mode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal/screen_area.h"

namespace {
// One terminal per process: its settings before raw mode and in it, and
// whether raw mode is on, which the fault handlers below read (so a plain
// flag of the process, not part of a state a test resets).
struct termios savedSettings;
struct termios rawSettings;
int terminalFd = -1;
volatile sig_atomic_t rawActive = 0;

// Signals that end the process: the terminal is restored first. The first
// group arrives from outside and is raised again to die of it (so do the
// real-time signals); the second is caused by the faulting instruction
// itself, which runs again with the previous handler (the default, or a
// sanitizer's) once ours returns. SIGXFSZ is ignored by the program.
constexpr int kTerminatingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// The process's own signal dispositions, given back after a fault.
struct sigaction previousActions[NSIG];

void OnTerminatingSignal(int signalNumber, siginfo_t* info, void*) {
  ReleaseTextScreenAreaInSignal();
  LeaveRawTerminalMode();
  sigaction(signalNumber, &previousActions[signalNumber], nullptr);
  bool fault = false;
  for (int s : kFaultSignals) fault = fault || s == signalNumber;
  // A fault signal sent by kill() does not come back by itself.
  if (!fault || info == nullptr || info->si_code <= 0) raise(signalNumber);
}

// Ctrl-Z: the shell gets the terminal as it was, and the tool's mode comes
// back when the job continues.
void OnStop(int) {
  bool wasRaw = rawActive != 0;
  bool areaKept = ReleaseTextScreenAreaInSignal();
  LeaveRawTerminalMode();
  struct sigaction ours;
  sigaction(SIGTSTP, &previousActions[SIGTSTP], &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  if (wasRaw && tcsetattr(terminalFd, TCSANOW, &rawSettings) == 0) rawActive = 1;
  if (areaKept) TextScreenAreaNeedsRefresh();
}

// Stopped from outside (SIGSTOP) and continued: the shell may have put its own
// settings on the terminal meanwhile.
void OnContinue(int) {
  if (rawActive) tcsetattr(terminalFd, TCSANOW, &rawSettings);
}

void Install(int signalNumber, bool keepIgnored, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction current;
  if (sigaction(signalNumber, nullptr, &current) != 0) return;
  // A signal the parent ignores (nohup, a background job) stays ignored.
  if (keepIgnored && current.sa_handler == SIG_IGN) return;
  previousActions[signalNumber] = current;
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

void OnStopInfo(int signalNumber, siginfo_t*, void*) { OnStop(signalNumber); }
void OnContinueInfo(int signalNumber, siginfo_t*, void*) { OnContinue(signalNumber); }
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
  rawSettings = settings;
  terminalFd = fd;
  for (int s : kTerminatingSignals) Install(s, true, OnTerminatingSignal);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) Install(s, true, OnTerminatingSignal);
  for (int s : kFaultSignals) Install(s, false, OnTerminatingSignal);
  Install(SIGTSTP, true, OnStopInfo);
  Install(SIGCONT, false, OnContinueInfo);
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

void LetLineEditorTakeInterruptKey(bool on) {
  if (!rawActive) return;
  const cc_t key = on ? static_cast<cc_t>(_POSIX_VDISABLE) : savedSettings.c_cc[VINTR];
  if (rawSettings.c_cc[VINTR] == key) return;
  // The handlers that restore the tool's mode after Ctrl-Z read rawSettings,
  // so the change goes there first.
  rawSettings.c_cc[VINTR] = key;
  tcsetattr(terminalFd, TCSANOW, &rawSettings);
}
