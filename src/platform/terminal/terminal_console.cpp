#include "platform/terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/files/file_checks.h"
#include "platform/line_limit.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/end_signals.h"
#include "platform/terminal/key_sequences.h"
#include "platform/terminal/screen_area.h"
#include "platform/terminal/terminal_mode.h"
#include "platform/terminal/terminal_type.h"

namespace {
constexpr size_t kOutputLimit = 1 << 16;
constexpr size_t kReadChunk = 4096;
// A terminal sends the bytes of a key's sequence together; an ESC with nothing
// after it for this long was the Escape key.
constexpr int kEscapeTimeoutMs = 100;
// The screen sees a progress line or buffered text at least this often.
constexpr int64_t kScreenUpdateMs = 100;
constexpr int kTimedOut = -2;
constexpr int kEndOfInput = -1;

// The console whose terminal the exit path gives back: one per process.
TerminalConsole* startedConsole = nullptr;

// Asked for every piece of output, so the coarse clock: it is read from
// memory, and its few milliseconds of resolution are plenty for pacing the
// screen.
int64_t SteadyMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void RestoreAtExit() {
  if (startedConsole != nullptr) startedConsole->Restore();
}

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Where the run of printable ASCII characters (20h to 7Fh) that starts at
// from ends: eight bytes at a time while none of them is a control byte or
// above 7Fh (either sets a top bit of the sum below), then byte by byte.
size_t PrintableRunEnd(std::string_view text, size_t from) {
  constexpr uint64_t kTopBits = 0x8080808080808080ull, kSpaces = 0x2020202020202020ull;
  size_t end = from;
  while (end + 8 <= text.size()) {
    uint64_t bytes;
    std::memcpy(&bytes, text.data() + end, 8);
    if (((bytes - kSpaces) | bytes) & kTopBits) break;
    end += 8;
  }
  while (end < text.size() && static_cast<unsigned char>(text[end] - 32) < 96) ++end;
  return end;
}

// 0, or the error number of a write that failed.
int WriteAll(int fd, std::string_view bytes) { return ::WriteAll(fd, bytes.data(), bytes.size()); }
}  // namespace

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // A closed standard output is not thrown away silently: it stands open
    // for reading only, so that every write to it fails (and the program
    // ends as on any failed output) while no file opened later takes its
    // number.
    int opened = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

TerminalConsole& TerminalConsole::Instance() {
  static TerminalConsole& console = []() -> TerminalConsole& {
    static TerminalConsole made(0, 1, ::isatty(0) == 1, ::isatty(1) == 1);
    if (::isatty(1) == 1) made.SetPlainTerminal(!EnvironmentTerminalTakesScreenSequences());
    return made;
  }();
  return console;
}

TerminalConsole::TerminalConsole(int inputFd, int outputFd, bool inputIsTerminal,
                                 bool outputIsTerminal)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      inputIsTerminal_(inputIsTerminal),
      outputIsTerminal_(outputIsTerminal),
      editor_(
          &history_, [this](std::string_view text) { Echo(text); },
          [this](std::string_view sequence) {
            if (outputIsTerminal_) {
              if (!plainTerminal_) EmitControl(sequence);
            } else if (inputIsTerminal_) {
              WriteAll(inputFd_, sequence);
            }
          }) {
  editor_.SetReprompt([this](bool clear, const std::string& above, size_t& column) {
    return Reprompt(clear, above, column);
  });
}

TerminalConsole::~TerminalConsole() {
  Restore();
  if (startedConsole == this) startedConsole = nullptr;
}

void TerminalConsole::Start() {
  if (started_) return;
  started_ = true;
  if (startedConsole == nullptr) {
    static bool registered = false;
    if (!registered) std::atexit(RestoreAtExit);
    registered = true;
    startedConsole = this;
  }
  if (inputIsTerminal_ && startedConsole == this) EnterRawTerminalMode(inputFd_);
}

void TerminalConsole::Restore() {
  Flush();
  if (outputIsTerminal_ && startedConsole == this) ReleaseTextScreenArea();
  if (startedConsole == this) LeaveRawTerminalMode();
}

void TerminalConsole::KeepHistoryIn(std::string path) { history_.UseFile(std::move(path)); }

void TerminalConsole::ReadHistory() {
  if (inputIsTerminal_) history_.Size();
}

void TerminalConsole::CompleteWordsWith(LineEditor::Completion completion) {
  editor_.SetCompletion(std::move(completion));
}

void TerminalConsole::SetPlainTerminal(bool plain) { plainTerminal_ = plain; }

// A new prompt for the line editor: the prompt's text as it stood when the
// line began, on a cleared screen or on the row after the line (and after
// the text above, which comes from outside and is shown harmless). Only
// where the prompt is on the user's screen.
bool TerminalConsole::Reprompt(bool clear, const std::string& above, size_t& column) {
  if (!outputIsTerminal_ || (clear && plainTerminal_)) return false;
  const std::string prompt = linePrompt_;
  if (clear) {
    EmitControl("\x1b[H\x1b[2J");
    row_ = 1;
    column_ = 1;
    rowText_.clear();
  } else {
    Emit("\n");
  }
  if (!above.empty()) {
    Emit(TerminalTextOfDeviceBytes(above));
    Emit("\n");
  }
  Emit(prompt);
  column = static_cast<size_t>(column_ - 1);
  return true;
}

void TerminalConsole::SetMonotonicClockForTesting(int64_t (*nowMilliseconds)()) {
  now_ = nowMilliseconds;
}

int64_t TerminalConsole::Now() const { return now_ != nullptr ? now_() : SteadyMilliseconds(); }

// --- Output -----------------------------------------------------------------

// The cursor is followed in locals: the text's bytes may alias any member,
// so the members would be loaded and stored again for every byte. A run of
// plain printable characters that ends before the last column moves the
// cursor by its length at once; the other bytes go one by one.
void TerminalConsole::Emit(std::string_view text) {
  output_.append(text);
  int row = row_, column = column_;
  const bool terminal = outputIsTerminal_;
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    size_t end = PrintableRunEnd(text, i);
    if (end > i) {
      const int run = static_cast<int>(end - i);
      if (rowText_.size() < kMaxLineLength)
        rowText_.append(text.data() + i, std::min<size_t>(run, kMaxLineLength - rowText_.size()));
      if (column + run <= kScreenColumns + 1) {
        column += run;
      } else {
        for (int k = 0; k < run; ++k) {
          // The text screen wraps a character written past the last column.
          if (column > kScreenColumns) {
            if (row < kScreenRows) ++row;
            column = 1;
          }
          ++column;
        }
      }
      i = end;
      continue;
    }
    const char ch = text[i++];
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32) {
      if (rowText_.size() < kMaxLineLength) rowText_.push_back(ch);
      if (terminal && IsUtf8Continuation(c)) continue;
      // The text screen wraps a character written past the last column.
      if (column > kScreenColumns) {
        if (row < kScreenRows) ++row;
        column = 1;
      }
      ++column;
    } else if (c == '\n') {
      if (row < kScreenRows) ++row;
      column = 1;
      rowText_.clear();
    } else if (c == '\r') {
      column = 1;
      rowText_.clear();
    } else if (c == '\b') {
      if (column > 1) --column;
    }
  }
  row_ = row;
  column_ = column;
  if (output_.size() >= kOutputLimit || Now() - lastWriteOut_ >= kScreenUpdateMs) WriteOut();
}

void TerminalConsole::EmitControl(std::string_view sequence) {
  output_.append(sequence);
  if (output_.size() >= kOutputLimit) WriteOut();
}

void TerminalConsole::WriteOut() {
  if (ScreenSequences()) FollowTerminalSize();
  int error = output_.empty() || outputFailed_ ? 0 : WriteAll(outputFd_, output_);
  output_.clear();
  lastWriteOut_ = Now();
  if (error != 0) {
    outputFailed_ = true;
    ReportOutputFailure(error);
  }
}

void TerminalConsole::ShowPendingProgress() {
  if (!progressPending_) return;
  progressPending_ = false;
  Emit(progress_);
  if (plainTerminal_) {
    // No clearing sequence: blanks cover what a longer line before left.
    const size_t length = progress_.size();
    if (progressShownLength_ > length) Emit(std::string(progressShownLength_ - length, ' '));
    progressShownLength_ = length;
  } else {
    EmitControl("\x1b[K");
  }
  Emit("\r");
  progressShown_ = true;
  progressShownAt_ = Now();
}

void TerminalConsole::Echo(std::string_view text) {
  if (outputIsTerminal_) {
    Emit(text);
  } else if (inputIsTerminal_) {
    // Output goes to a file or pipe: the typed line is shown on the terminal
    // it is typed on, as the terminal itself would have echoed it.
    WriteAll(inputFd_, text);
  }
}

void TerminalConsole::Write(std::string_view text) {
  ShowPendingProgress();
  Emit(text);
}

void TerminalConsole::WriteDeviceText(std::string_view bytes) {
  ShowPendingProgress();
  if (outputIsTerminal_) {
    Emit(TerminalTextOfDeviceBytes(bytes));
  } else {
    Emit(bytes);
  }
}

void TerminalConsole::WriteProgress(std::string_view text) {
  if (!outputIsTerminal_) {
    // A printable line that ends before the last column, and its carriage
    // return, go straight into the output buffer: they leave the cursor at
    // column 1 of the same row with nothing written on it, whatever the line
    // said. Any other line is followed byte by byte.
    if (static_cast<size_t>(column_) + text.size() <= static_cast<size_t>(kScreenColumns) + 1 &&
        PrintableRunEnd(text, 0) == text.size()) {
      output_.append(text);
      output_.push_back('\r');
      column_ = 1;
      rowText_.clear();
      if (output_.size() >= kOutputLimit || Now() - lastWriteOut_ >= kScreenUpdateMs) WriteOut();
      return;
    }
    // The line and its carriage return as one piece: one look at the clock.
    progress_.assign(text);
    progress_.push_back('\r');
    Emit(progress_);
    return;
  }
  // A fast loop may rewrite its line far more often than anyone can read it:
  // only the newest line waits, and it is shown when its time has come or
  // before anything else reaches the screen.
  progress_.assign(text);
  progressPending_ = true;
  if (!progressShown_ || Now() - progressShownAt_ >= kScreenUpdateMs) {
    ShowPendingProgress();
    WriteOut();
  }
}

void TerminalConsole::Flush() {
  ShowPendingProgress();
  WriteOut();
}

void TerminalConsole::ClearScreen() {
  ShowPendingProgress();
  if (ScreenSequences()) {
    EmitControl("\x1b[H\x1b[2J");
  } else if (outputIsTerminal_ && column_ > 1) {
    Emit("\n");  // a plain terminal: the new screen begins on a line of its own
  }
  row_ = 1;
  column_ = 1;
}

void TerminalConsole::ClearToEndOfLine() {
  ShowPendingProgress();
  if (ScreenSequences()) EmitControl("\x1b[K");
}

void TerminalConsole::GotoXY(int column, int row) {
  ShowPendingProgress();
  column = column < 1 ? 1 : (column > kScreenColumns ? kScreenColumns : column);
  row = row < 1 ? 1 : (row > kScreenRows ? kScreenRows : row);
  if (ScreenSequences()) {
    EmitControl("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  } else if (outputIsTerminal_) {
    // A plain terminal: down by line ends and right by blanks, so the lines
    // keep the screen's layout; a place above the cursor starts a new line.
    if (row > row_) {
      Emit(std::string(static_cast<size_t>(row - row_), '\n'));
    } else if (row < row_ || column < column_) {
      Emit("\n");
    }
    if (column > column_) Emit(std::string(static_cast<size_t>(column - column_), ' '));
  }
  row_ = row;
  column_ = column;
}

int TerminalConsole::CursorRow() { return row_; }

void TerminalConsole::UseTextScreenArea(bool on) {
  if (!ScreenSequences() || startedConsole != this) return;
  if (!on) {
    // The line about the terminal's size begins a row of its own.
    if (SmallTerminalLinePending() && column_ > 1) Write("\n");
    Flush();
    ReleaseTextScreenArea();
    return;
  }
  Flush();
  // The line about a too small terminal stands on the screen when stderr is
  // the terminal: the menu's first screen waits for a key so it can be read.
  if (KeepTextScreenArea(outputFd_) && ::isatty(2) == 1 && inputIsTerminal_) {
    Write("press any key to go on");
    ReadKey();
    if (pendingScanCode_ >= 0) ReadKey();  // an extended key is one key
  }
}

// --- Input ------------------------------------------------------------------

bool TerminalConsole::FillInput(int timeoutMilliseconds) {
  if (inputEnded_) return false;
  if (inputStart_ == input_.size()) {
    input_.clear();
    inputStart_ = 0;
  }
  if (timeoutMilliseconds >= 0) {
    pollfd p = {inputFd_, POLLIN, 0};
    int ready;
    for (;;) {
      ready = ::poll(&p, 1, timeoutMilliseconds);
      if (ready >= 0 || errno != EINTR) break;
      EndIfSignalled();  // a signal to end the program arrived meanwhile
    }
    if (ready == 0) return false;
  }
  // Input that never waits (an endless line from a pipe) gives no EINTR: a
  // signal to end the program is looked at before every chunk.
  EndIfSignalled();
  char chunk[kReadChunk];
  ssize_t n;
  for (;;) {
    n = ::read(inputFd_, chunk, sizeof chunk);
    if (n >= 0 || errno != EINTR) break;
    EndIfSignalled();
  }
  if (n <= 0) {
    inputEnded_ = true;  // end of file, or a terminal that hung up
    return false;
  }
  input_.append(chunk, static_cast<size_t>(n));
  return true;
}

int TerminalConsole::NextByte(int timeoutMilliseconds) {
  if (inputStart_ == input_.size() && !FillInput(timeoutMilliseconds)) {
    return inputEnded_ ? kEndOfInput : kTimedOut;
  }
  return static_cast<unsigned char>(input_[inputStart_++]);
}

int TerminalConsole::DecodeEscape() {
  std::string sequence;
  int b = NextByte(kEscapeTimeoutMs);
  if (b < 0) return 0;
  if (b != '[' && b != 'O') {
    --inputStart_;  // ESC and another key: the key stays for the next read
    return 0;
  }
  sequence.push_back(static_cast<char>(b));
  while (!EscapeSequenceComplete(sequence)) {
    b = NextByte(kEscapeTimeoutMs);
    if (b < 0 || sequence.size() > 16) return -1;
    sequence.push_back(static_cast<char>(b));
  }
  return ScanCodeOfEscapeSequence(sequence);
}

// No flush: a loop that tests for a key between sectors would otherwise
// make a system call per sector. What waits goes out when its time has come.
bool TerminalConsole::KeyWaiting() {
  const int64_t now = Now();
  const bool progressDue = progressPending_ && now - progressShownAt_ >= kScreenUpdateMs;
  if (progressDue || now - lastWriteOut_ >= kScreenUpdateMs) {
    if (progressDue) ShowPendingProgress();
    WriteOut();
  }
  // Piped input holds command lines, not key presses.
  if (!inputIsTerminal_) return false;
  if (pendingScanCode_ >= 0 || inputStart_ < input_.size()) return true;
  FillInput(0);
  return inputStart_ < input_.size();
}

int TerminalConsole::ReadKey() {
  Flush();
  if (pendingScanCode_ >= 0) {
    int scanCode = pendingScanCode_;
    pendingScanCode_ = -1;
    return scanCode;
  }
  for (;;) {
    int b = NextByte(-1);
    if (b < 0) return -1;
    if (!inputIsTerminal_) return b;
    if (b == 127) return 8;  // the Backspace key of most terminals
    if (b != 27) return b;
    int scanCode = DecodeEscape();
    if (scanCode == 0) return 27;
    if (scanCode > 0) {
      pendingScanCode_ = scanCode;
      return 0;
    }
    // A sequence of a key the PC keyboard does not have: ignored.
  }
}

bool TerminalConsole::ReadLine(std::string& line) {
  Flush();
  pendingScanCode_ = -1;
  return inputIsTerminal_ ? EditLine(line) : ReadPipedLine(line);
}

bool TerminalConsole::ReadPipedLine(std::string& line) {
  line.clear();
  int b = NextByte(-1);
  if (b < 0) return false;
  bool cut = false;
  bool lineFeed = false;
  for (; b >= 0; b = NextByte(-1)) {
    if (b == '\n') {
      lineFeed = true;
      break;
    }
    // One byte beyond the limit is kept, so that the CR of a CR LF right after
    // a line of exactly the limit is still recognised.
    if (line.size() <= kMaxLineLength) {
      line.push_back(static_cast<char>(b));
    } else {
      cut = true;
    }
  }
  if (lineFeed && !cut && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  return true;
}

namespace {
// Ctrl-C belongs to the line editor while a line is typed, and is the signal
// that ends the program again once the line is done.
struct InterruptKeyForTheEditor {
  explicit InterruptKeyForTheEditor(bool on) : on_(on) {
    if (on_) LetLineEditorTakeInterruptKey(true);
  }
  ~InterruptKeyForTheEditor() {
    if (on_) LetLineEditorTakeInterruptKey(false);
  }
  bool on_;
};
}  // namespace

bool TerminalConsole::EditLine(std::string& line) {
  line.clear();
  InterruptKeyForTheEditor interruptKey(startedConsole == this);
  int width = TerminalColumns(outputIsTerminal_ ? outputFd_ : inputFd_);
  // A terminal without cursor movement never gets the sequences that go up
  // over a wrapped row: the editor counts the line as one long row.
  if (plainTerminal_) width = static_cast<int>(kScreenColumns + 2 * kMaxLineLength);
  linePrompt_ = rowText_;
  editor_.Begin(outputIsTerminal_ ? static_cast<size_t>(column_ - 1) : 0,
                width > 0 ? static_cast<size_t>(width) : kScreenColumns);
  for (;;) {
    if (inputStart_ == input_.size()) WriteOut();  // show the echo before waiting
    int b = NextByte(-1);
    if (b < 0) {
      // The terminal went away: the unfinished line is not run.
      WriteOut();
      return false;
    }
    if (b == '\r' || b == '\n') {
      line = editor_.Accept();
      Echo(editor_.EndsAtRowStart() ? "\r" : "\n");
      // A pasted CR LF is one line end.
      if (b == '\r' && (inputStart_ < input_.size() || FillInput(0)) &&
          input_[inputStart_] == '\n') {
        ++inputStart_;
      }
      WriteOut();
      return true;
    }
    if (b == 4) {  // Ctrl-D on an empty line ends the input
      if (editor_.Line().empty()) {
        WriteOut();
        return false;
      }
    } else if (b == 27) {
      int scanCode = DecodeEscape();
      if (scanCode >= 0) editor_.Key(scanCode);  // 0: ESC alone
    } else {
      editor_.Byte(b);
    }
  }
}
