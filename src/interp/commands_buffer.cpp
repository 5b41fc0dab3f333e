#include "interp/commands.h"
#include "interp/not_built.h"

void CmdDumpBuffer() { CommandNotBuilt(); }
void CmdBufferOffset() { CommandNotBuilt(); }
void CmdLoadBuffer() { CommandNotBuilt(); }
void CmdSaveBuffer() { CommandNotBuilt(); }
void CmdFileName() { CommandNotBuilt(); }
