#include "drive/tool_state.h"
#include "interp/commands.h"
#include "menu/menu.h"

// The surface test counts its sectors down in LoopCount and leaves there the
// number it did not test; the next read or write must not repeat that often.
// A menu in which no surface test walked leaves the loop count as it was.
void CmdMenue() {
  const uint32_t walks = SurfaceWalksStarted();
  MainMenu();
  if (SurfaceWalksStarted() != walks) Tool.LoopCount = 1;
}
