// One line on standard error for what the user must learn even while a
// script runs and the console stays quiet: "vata: " and the text.
#pragma once

#include <string>

// The text may quote an option, a file name or a line of a file, so on a
// terminal it is shown by the rule for drive bytes (control bytes as ".",
// the PC's glyphs for 128-254); into a file or pipe it goes byte for byte.
void WriteErrorLine(const std::string& text);
