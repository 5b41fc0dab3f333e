// The console's state the menu, the surface test and the interpreter
// share: the key last read.
#pragma once

#include <cstdint>

struct KeyboardState {
  uint8_t LastKey = 0;
};

extern KeyboardState Keyboard;
