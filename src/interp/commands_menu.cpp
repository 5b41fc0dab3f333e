#include <iterator>

#include "drive/drive_state.h"
#include "interp/command_table.h"
#include "interp/interp_state.h"
#include "menu/menu.h"

// The surface test counts its sectors down in LoopCount and leaves there the
// number it did not test; the next read or write must not repeat that often.
// A menu in which no surface test walked leaves the loop count as it was.
// The menu addresses by cylinder, head and sector (its partition table and
// initialization at 0/0/1): an lba 1 of the interpreter waits outside it.
void CmdMenue() {
  const uint32_t walks = SurfaceWalksStarted();
  const uint8_t lbaMode = Drive.LbaMode;
  Drive.LbaMode = 0;
  MainMenu();
  Drive.LbaMode = lbaMode;
  if (SurfaceWalksStarted() != walks) Interp.LoopCount = 1;
}

// The commands of this file: keywords, code, procedure and help page.
namespace {
const CommandRow kMenuRows[] = {
    {"menue", 44, CmdMenue,
     "Usage  : 'menue'\n"
     "Action : Opens the main menu. The next command line runs when the menu\n"
     "         is left with ESC.\n"},
};
}  // namespace

const CommandGroup kMenuCommands = {kMenuRows, std::size(kMenuRows)};
