// "-" as the name of a file the program writes: standard output, which then
// carries that file alone. Every other line the program writes to standard
// output goes to standard error instead, so that a reader of the pipe sees
// the file and nothing else.
#pragma once

#include <string>

inline constexpr const char* kStandardOutputName = "-";

// Keeps standard output for the file and points the program's standard
// output at standard error. False with the reason in error.
bool KeepStandardOutputForFile(std::string& error);

// The descriptor the file is written to: the kept standard output, or
// standard output itself (flushed) when nothing was kept.
int StandardOutputFileFd();
