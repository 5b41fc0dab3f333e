// "-" as the name of a file the program writes: standard output, which then
// carries that file alone. Every other line the program writes to standard
// output goes to standard error instead, so that a reader of the pipe sees
// the file and nothing else.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* kStandardOutputName = "-";

// Keeps standard output for the file and points the program's standard
// output at standard error. False with the reason in error.
bool KeepStandardOutputForFile(std::string& error);

// Writes text to the kept standard output (to standard output itself when
// nothing was kept). False with the reason in error.
bool WriteToStandardOutputFile(std::string_view text, std::string& error);
