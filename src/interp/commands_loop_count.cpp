#include "interp/commands.h"
#include "interp/not_built.h"

void CmdLoop() { CommandNotBuilt(); }
