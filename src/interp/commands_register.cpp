#include "interp/commands.h"
#include "interp/not_built.h"

void CmdInPort() { CommandNotBuilt(); }
void CmdOutPort() { CommandNotBuilt(); }
void CmdDataIn() { CommandNotBuilt(); }
void CmdDataOut() { CommandNotBuilt(); }
void CmdTaskFile() { CommandNotBuilt(); }
void CmdVars() { CommandNotBuilt(); }
