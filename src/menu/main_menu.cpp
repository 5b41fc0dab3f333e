#include <cstdio>

#include "interp/command_loop.h"
#include "menu/menu.h"

// Temporary until the menu is built: the command loop stands in for it.
void MainMenu() {
  std::fputs("vata: the menu is not built yet; starting the command loop\n", stderr);
  CommandLoop();
}
void SurfaceTest() {}
void InitializeDrive() {}
