// The PC's code page 437, for showing bytes from a drive or a file on a
// terminal that speaks UTF-8.
#pragma once

#include <string>
#include <string_view>

// Bytes 32-126 stay as they are, 127-254 become their code page 437 glyphs in
// UTF-8, and every other byte (the control codes and 255) becomes ".", so no
// byte can move the cursor or change the terminal.
std::string TerminalTextOfDeviceBytes(std::string_view bytes);
