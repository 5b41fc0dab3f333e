#include "menu/menu_keys.h"

#include <string>

#include "display/keyboard_state.h"
#include "platform/terminal/console.h"

uint8_t ReadWholeKey() {
  const uint8_t key = static_cast<uint8_t>(ReadKey());
  if (key == 0) ReadKey();
  return key;
}

void ReadYesNoAnswer() {
  for (;;) {
    const uint8_t key = ReadWholeKey();
    if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
      Keyboard.LastKey = key;
      break;
    }
  }
  ConsoleWriteLine(std::string(1, static_cast<char>(Keyboard.LastKey)));
}

bool AnsweredYes() { return Keyboard.LastKey == 'y' || Keyboard.LastKey == 'Y'; }
