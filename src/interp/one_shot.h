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

// True while the line being run is one of the -e lines (not a line of a
// script they run): what such a line asks to see is shown, as nobody could
// ask for it otherwise.
bool OneShotLineRunning();

// The forms of PrintIdentifyData.
enum class IdentifyForm { Raw, Text, Json };

// IDENTIFY of the current drive, written to standard output: Raw as 256 words
// of four hexadecimal digits, eight to a line; Text as the id command shows
// it; Json as one object. Returns the exit code: 0, kExitStartupFailure with
// the reason on stderr when the drive does not answer, kExitOutputFailed when
// the output cannot be written.
int PrintIdentifyData(IdentifyForm form);

// The card's SMART health (health_report.h) written to standard output: as
// text, or with json as one object. Returns the exit code: the verdict's
// (HealthExitCode), kExitStartupFailure when the drive gives no IDENTIFY
// data, kExitOutputFailed when the output cannot be written.
int PrintHealth(bool json);
