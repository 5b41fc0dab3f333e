// The console: line output on standard output, typed lines and keys from
// standard input, and the few screen operations of an 80x25 text screen.
// The tool calls the free functions; a backend does the work, so tests can
// put a recording console in place of the terminal.
#pragma once

#include <string>
#include <string_view>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kKeyEscape = 27;

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // Text as the tool writes it; "\n" ends a line, "\r" returns to column 1.
  virtual void Write(std::string_view text) = 0;
  // Bytes that came from outside the program: from a drive or a file, or
  // script text, file names and @ variables. On a terminal control bytes show
  // as "." and 128-254 as the PC's glyphs; elsewhere they pass unchanged.
  virtual void WriteDeviceText(std::string_view bytes) = 0;
  // A progress line (text, cleared rest of row, carriage return). On a
  // terminal it may be coalesced, but the last one before any other output
  // is always shown; elsewhere every one is written.
  virtual void WriteProgress(std::string_view text) = 0;
  virtual void Flush() = 0;

  // One typed line without its line end, cut at kMaxLineLength characters.
  // False at the end of input.
  virtual bool ReadLine(std::string& line) = 0;
  // Tests for a waiting key without taking it.
  virtual bool KeyWaiting() = 0;
  // Takes one key code without echo: an extended key arrives as 0, then its
  // PC scan code. Returns -1 at the end of input.
  virtual int ReadKey() = 0;

  virtual void ClearScreen() = 0;
  virtual void ClearToEndOfLine() = 0;
  virtual void GotoXY(int column, int row) = 0;  // 1-based
  virtual int CursorRow() = 0;                   // 1-based

  // While on, a terminal larger than the text screen keeps the screen's
  // rows (the menu relies on them); off gives the terminal back whole.
  virtual void UseTextScreenArea(bool /*on*/) {}
};

// The backend in use; the terminal console unless a test set another one.
ConsoleBackend& Console();
void SetConsole(ConsoleBackend* backend);  // nullptr restores the terminal

// What happens when the input ends during a key read: the program ends (the
// start-up code installs its exit routine here).
void SetEndOfInputAction(void (*action)());

// What happens when standard output cannot be written (a full disk, an I/O
// error): the start-up code installs its exit routine here. A backend calls
// ReportOutputFailure once, with the system's error number, and drops every
// later output.
void SetOutputFailureAction(void (*action)(int osError));
void ReportOutputFailure(int osError);

void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
void ConsoleWriteDeviceText(std::string_view bytes);
void ConsoleWriteProgress(std::string_view text);
void ConsoleFlush();
// The text written last left its line open: a line of its own starts with
// a line end.
bool ConsoleLineOpen();
bool ConsoleReadLine(std::string& line);
bool KeyWaiting();
// One key code; at the end of input the end-of-input action runs.
int ReadKey();
void ClearScreen();
void ClearToEndOfLine();
void GotoXY(int column, int row);
int CursorRow();
void UseTextScreenArea(bool on);
