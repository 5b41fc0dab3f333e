// The console on the process's standard input and output. Raw mode and the
// line editor follow whether standard input is a terminal; ANSI screen
// sequences follow whether standard output is a terminal.
#pragma once

#include "platform/console.h"

class TerminalConsole : public ConsoleBackend {
 public:
  static TerminalConsole& Instance();

  // Puts a terminal on standard input into non-canonical, no-echo mode and
  // arranges for it to be restored on every exit path.
  void Start();
  // Gives the terminal its saved settings back; safe to call more than once.
  void Restore();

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
};
