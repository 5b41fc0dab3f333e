/*
 * The interpreter's CmdMenue, which just calls CommandNotBuilt and opens no menu.
 */
#include "interp/commands.h"
#include "interp/not_built.h"

void CmdMenue() { CommandNotBuilt(); }
