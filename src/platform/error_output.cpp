/*
 * Builds the whole line in memory first, so prefix, message and line end go out in one fwrite.
 */
#include "platform/error_output.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/cp437.h"

void WriteErrorLine(std::string_view message) {
  std::string line = "vata: ";
  line += ::isatty(2) == 1 ? TerminalTextOfDeviceBytes(message) : std::string(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
