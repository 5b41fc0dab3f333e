// Key reading shared by the menu screens.
#pragma once

#include <cstdint>

// Reads keys without echo until y, Y, n or N arrives and keeps it in
// Keyboard.LastKey; then echoes it and ends the line. An extended key is taken
// whole, so its second code can never answer the question.
void ReadYesNoAnswer();
// True when the answer in Keyboard.LastKey is yes.
bool AnsweredYes();
// Reads one key, together with the second code of an extended key, and
// returns its first code (0 for an extended key).
uint8_t ReadWholeKey();
