/*
 * Each function here ends in WriteLine, which builds the whole line first and hands it to standard
 * error in one write and a flush.
 */
#include "platform/terminal/error_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/terminal/console.h"
#include "platform/terminal/cp437.h"

void WriteErrorLine(const std::string& text) {
  // What the console printed before the problem comes before its line.
  ConsoleFlush();
  WriteErrorLineUnflushed(text);
}

void WriteOutputFailureLine(int osError) {
  WriteErrorLine(std::string("cannot write the output: ") + std::strerror(osError));
}

namespace {
void WriteLine(const char* prefix, const std::string& text) {
  std::string line = prefix;
  // Only the text is converted, and only when descriptor 2 is a terminal; the prefix goes out as
  // it is.
  line += ::isatty(2) == 1 ? TerminalTextOfDeviceBytes(text) : text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

void WriteErrorLineUnflushed(const std::string& text) { WriteLine("vata: ", text); }

void WriteErrorHint(const std::string& text) {
  ConsoleFlush();
  WriteLine("", text);
}
