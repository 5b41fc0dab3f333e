#include "interp/commands.h"
#include "interp/not_built.h"

void CmdDrive() { CommandNotBuilt(); }
void CmdBase() { CommandNotBuilt(); }
void CmdAdapter() { CommandNotBuilt(); }
void CmdSocket() { CommandNotBuilt(); }
