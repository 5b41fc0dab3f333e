#include "drive/tool_state.h"
#include "interp/commands.h"
#include "menu/menu.h"

// The surface test counts its sectors down in LoopCount and leaves there the
// number it did not test; the next read or write must not repeat that often.
// The menu addresses by cylinder, head and sector (its partition table and
// initialization at 0/0/1): an lba 1 of the interpreter waits outside it. A
// menu in which no surface test walked leaves the loop count as it was.
void CmdMenue() {
  const uint8_t lbaMode = Tool.LbaMode;
  Tool.LbaMode = 0;
  const uint32_t walks = SurfaceWalksStarted();
  MainMenu();
  Tool.LbaMode = lbaMode;
  if (SurfaceWalksStarted() != walks) Tool.LoopCount = 1;
}
