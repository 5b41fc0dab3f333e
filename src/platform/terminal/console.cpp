#include "platform/terminal/console.h"

#include <cstdlib>

#include "platform/terminal/terminal_console.h"

namespace {
// The one console of the process (standard input and output) and what start-up
// does at its end of input and on lost output.
ConsoleBackend* current = nullptr;
void (*end_of_input_action)() = nullptr;
void (*output_failure_action)(int) = nullptr;
// The last text written left its line open (no line end or carriage return
// after it).
bool lineOpen = false;

void Track(std::string_view text) {
  // Empty text keeps the earlier state: "abc" then "" is still open, while "abc\r" is not.
  if (!text.empty()) lineOpen = text.back() != '\n' && text.back() != '\r';
}
}  // namespace

ConsoleBackend& Console() {
  if (current == nullptr) current = &TerminalConsole::Instance();
  return *current;
}

// The backend is not owned, so it must outlive its use here.
void SetConsole(ConsoleBackend* backend) { current = backend; }
void SetEndOfInputAction(void (*action)()) { end_of_input_action = action; }
void SetOutputFailureAction(void (*action)(int osError)) { output_failure_action = action; }
void ReportOutputFailure(int osError) {
  if (output_failure_action != nullptr) output_failure_action(osError);
}

void ConsoleWrite(std::string_view text) {
  Track(text);
  Console().Write(text);
}
void ConsoleWriteLine(std::string_view text) {
  lineOpen = false;
  Console().Write(text);
  Console().Write("\n");
}
void ConsoleWriteDeviceText(std::string_view bytes) {
  Track(bytes);
  Console().WriteDeviceText(bytes);
}
void ConsoleWriteProgress(std::string_view text) {
  lineOpen = false;
  Console().WriteProgress(text);
}
bool ConsoleLineOpen() { return lineOpen; }
void ConsoleFlush() { Console().Flush(); }
bool ConsoleReadLine(std::string& line) { return Console().ReadLine(line); }
bool KeyWaiting() { return Console().KeyWaiting(); }

int ReadKey() {
  int key = Console().ReadKey();
  // 0 starts an extended key and is returned. The exit covers an action that is unset or returns,
  // so callers never get a negative code.
  if (key < 0) {
    if (end_of_input_action != nullptr) end_of_input_action();
    std::exit(0);
  }
  return key;
}

void ClearScreen() {
  lineOpen = false;
  Console().ClearScreen();
}
void ClearToEndOfLine() { Console().ClearToEndOfLine(); }
void GotoXY(int column, int row) {
  lineOpen = false;
  Console().GotoXY(column, row);
}
int CursorRow() { return Console().CursorRow(); }
void UseTextScreenArea(bool on) { Console().UseTextScreenArea(on); }
