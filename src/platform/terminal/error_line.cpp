#include "platform/terminal/error_line.h"

#include <unistd.h>

#include <cstdio>

#include "platform/terminal/console.h"
#include "platform/terminal/cp437.h"

void WriteErrorLine(const std::string& text) {
  // What the console printed before the problem comes before its line.
  ConsoleFlush();
  std::string line = "vata: ";
  line += ::isatty(2) == 1 ? TerminalTextOfDeviceBytes(text) : text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
