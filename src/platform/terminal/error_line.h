// One line on standard error for what the user must learn even while a
// script runs and the console stays quiet: "vata: " and the text.
#pragma once

#include <string>

// The text may quote an option, a file name or a line of a file, so on a
// terminal it is shown by the rule for drive bytes (control bytes as ".",
// the PC's glyphs for 128-254); into a file or pipe it goes byte for byte.
void WriteErrorLine(const std::string& text);
// The same without flushing the console first, for the console's own
// problems (it may be in the middle of a write).
void WriteErrorLineUnflushed(const std::string& text);
// "cannot write the output: " and errno's text for osError: the one line of
// a failed standard output.
void WriteOutputFailureLine(int osError);
// A line under an error line that says what to try, without "vata: " in
// front, by the same rule.
void WriteErrorHint(const std::string& text);
