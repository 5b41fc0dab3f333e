/*
 * Gathers output in one buffer that goes to stdout once it holds 64 KiB or at a Flush. ReadLine
 * and ReadKey flush first, so a prompt is out before they wait. Clearing and cursor moves do
 * nothing.
 */
#include "platform/terminal_console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

// Plain stream behaviour: what the console does when neither standard input
// nor standard output is a terminal.
namespace {
std::string pending;

void WriteOut(std::string_view text) {
  pending.append(text);
  if (pending.size() >= 1 << 16) {
    std::fwrite(pending.data(), 1, pending.size(), stdout);
    pending.clear();
  }
}
}  // namespace

TerminalConsole& TerminalConsole::Instance() {
  static TerminalConsole console;
  return console;
}

void TerminalConsole::Start() {}
void TerminalConsole::Restore() { Flush(); }

void TerminalConsole::Write(std::string_view text) { WriteOut(text); }
void TerminalConsole::WriteDeviceText(std::string_view bytes) { WriteOut(bytes); }
void TerminalConsole::WriteProgress(std::string_view text) {
  WriteOut(text);
  WriteOut("\r");
}

void TerminalConsole::Flush() {
  if (!pending.empty()) std::fwrite(pending.data(), 1, pending.size(), stdout);
  pending.clear();
  std::fflush(stdout);
}

bool TerminalConsole::ReadLine(std::string& line) {
  Flush();
  line.clear();
  int c = std::getchar();
  // False only when no byte could be read; a last line without a line feed is still returned.
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    // The 256th byte is kept so that the CR after a line of exactly 255 can still be dropped; what
    // follows is read and discarded.
    if (line.size() < 256) line.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > 255) line.resize(255);
  return true;
}

bool TerminalConsole::KeyWaiting() { return false; }

int TerminalConsole::ReadKey() {
  Flush();
  int c = std::getchar();
  return c == EOF ? -1 : c;
}

void TerminalConsole::ClearScreen() {}
void TerminalConsole::ClearToEndOfLine() {}
void TerminalConsole::GotoXY(int, int) {}
int TerminalConsole::CursorRow() { return 1; }
