#include "interp/commands.h"
#include "interp/not_built.h"

void CmdStopErr() { CommandNotBuilt(); }
void CmdTimeout() { CommandNotBuilt(); }
void CmdIncrement() { CommandNotBuilt(); }
void CmdPause() { CommandNotBuilt(); }
void CmdAdd() { CommandNotBuilt(); }
void CmdMul() { CommandNotBuilt(); }
void CmdEcho() { CommandNotBuilt(); }
void CmdIf() { CommandNotBuilt(); }
void CmdGoto() { CommandNotBuilt(); }
void CmdRun() { CommandNotBuilt(); }
void CmdClearScreen() { CommandNotBuilt(); }
