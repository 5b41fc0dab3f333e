#include "drive/tool_state.h"
#include "interp/commands.h"
#include "menu/menu.h"

// The surface test counts its sectors down in LoopCount and leaves there the
// number it did not test; the next read or write must not repeat that often.
void CmdMenue() {
  MainMenu();
  Tool.LoopCount = 1;
}
