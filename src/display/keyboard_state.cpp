#include "display/keyboard_state.h"

KeyboardState Keyboard;
