// Messages for the user on standard error.
#pragma once

#include <string_view>

// Writes "vata: ", the message and a line end to standard error. A message
// may quote an option, a file name or a line of a file, so on a terminal it
// is shown by the rule for drive bytes (control bytes as ".", the PC's glyphs
// for 128-254); into a file or pipe it goes byte for byte.
void WriteErrorLine(std::string_view message);
