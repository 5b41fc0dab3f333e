// The one-shot front ends: command lines given on the command line, run as a
// script before the program ends, and the IDENTIFY data printed for another
// program to read.
#pragma once

#include <string>
#include <vector>

// The name the lines of -e carry in messages.
constexpr const char* kExecuteLinesName = "-e";

// Runs the lines in order as the lines of a script, then returns the exit
// code: N after quit N; kExitScriptFailed, with the line named on stderr, when
// the last line run from a script ended on the invalid-parameter or
// no-such-command line; else 0.
int RunExecuteLines(const std::vector<std::string>& lines);

// IDENTIFY of the current drive, written to standard output as 256 words of
// four hexadecimal digits, eight to a line. Returns the exit code: 0, or
// kExitStartupFailure with the reason on stderr when the drive does not
// answer or the words cannot be written.
int PrintIdentifyData();
