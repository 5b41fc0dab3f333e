#include "platform/error_line.h"

#include <cstdio>

#include "platform/console.h"

void WriteErrorLine(const std::string& text) {
  // What the console printed before the problem comes before its line.
  ConsoleFlush();
  std::fprintf(stderr, "vata: %s\n", text.c_str());
}
