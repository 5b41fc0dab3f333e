// The console on the process's standard input and output. Raw mode and the
// line editor follow whether standard input is a terminal; ANSI screen
// sequences follow whether standard output is a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal/console.h"
#include "platform/terminal/line_editor.h"
#include "platform/terminal/line_history.h"

// Opens /dev/null on any of the descriptors 0 to 2 that is closed, so that the
// first file the tool opens never becomes its console.
void OpenMissingStandardDescriptors();

class TerminalConsole : public ConsoleBackend {
 public:
  // The console on descriptors 0 and 1, as the terminal test finds them.
  static TerminalConsole& Instance();

  // A console on the given descriptors. The two flags choose the terminal
  // behaviour (line editor and escape-sequence keys; ANSI output, device text
  // glyphs and coalesced progress), so tests can drive both through pipes.
  TerminalConsole(int inputFd, int outputFd, bool inputIsTerminal, bool outputIsTerminal);
  ~TerminalConsole() override;

  // Puts a terminal on the input descriptor into non-canonical, no-echo mode
  // and arranges for it to be restored on every exit path, signals included.
  void Start();
  // Writes what is pending and gives the terminal its saved settings back;
  // safe to call more than once.
  void Restore();

  // Keeps the typed lines in this file across runs (read when the first line
  // is typed at a terminal); without it they are kept for the run only.
  void KeepHistoryIn(std::string path);
  // Where Tab finds the words that may complete the one being typed.
  void CompleteWordsWith(LineEditor::Completion completion);
  // A terminal that takes no cursor movement (TERM=dumb, or a type the
  // terminal database does not know): plain lines, no escape sequences, the
  // line editor within its row. Set at start from the environment.
  void SetPlainTerminal(bool plain);

  // Milliseconds of a steady clock, for the progress line's pacing; tests
  // pass their own (nullptr restores the real one).
  void SetMonotonicClockForTesting(int64_t (*nowMilliseconds)());

  void Write(std::string_view text) override;
  void WriteDeviceText(std::string_view bytes) override;
  void WriteProgress(std::string_view text) override;
  void Flush() override;
  bool ReadLine(std::string& line) override;
  bool KeyWaiting() override;
  int ReadKey() override;
  void ClearScreen() override;
  void ClearToEndOfLine() override;
  void GotoXY(int column, int row) override;
  int CursorRow() override;
  void UseTextScreenArea(bool on) override;

 private:
  // Output.
  void Emit(std::string_view text);             // into the buffer, tracking the cursor
  void EmitControl(std::string_view sequence);  // a sequence that moves nothing we track
  void WriteOut();                              // the buffer to the descriptor
  void ShowPendingProgress();
  void Echo(std::string_view text);  // typed characters, to wherever the user sees them
  bool ScreenSequences() const { return outputIsTerminal_ && !plainTerminal_; }
  bool Reprompt(bool clear, const std::string& above, size_t& column);
  int64_t Now() const;

  // Input.
  int NextByte(int timeoutMilliseconds);  // -1 end of input, -2 timeout
  bool FillInput(int timeoutMilliseconds);
  int DecodeEscape();  // after ESC: a scan code, 0 for ESC alone, -1 unknown
  bool ReadPipedLine(std::string& line);
  bool EditLine(std::string& line);

  int inputFd_;
  int outputFd_;
  bool inputIsTerminal_;
  bool outputIsTerminal_;
  bool plainTerminal_ = false;
  int64_t (*now_)() = nullptr;

  std::string output_;
  bool outputFailed_ = false;  // output is dropped once a write has failed
  int64_t lastWriteOut_ = 0;
  int row_ = 1;
  int column_ = 1;
  std::string rowText_;             // what was written on the cursor's row so far
  std::string linePrompt_;          // that text when the line being typed began
  size_t progressShownLength_ = 0;  // of the last progress line, on a plain terminal

  std::string progress_;
  bool progressPending_ = false;
  bool progressShown_ = false;
  int64_t progressShownAt_ = 0;

  std::string input_;      // bytes read but not yet taken
  size_t inputStart_ = 0;  // first byte of input_ not yet taken
  bool inputEnded_ = false;
  int pendingScanCode_ = -1;  // second code of an extended key

  bool started_ = false;

  LineHistory history_;
  LineEditor editor_;
};
