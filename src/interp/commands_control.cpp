#include "interp/commands.h"
#include "interp/not_built.h"

void CmdDiagnostics() { CommandNotBuilt(); }
void CmdIdentify() { CommandNotBuilt(); }
void CmdWear() { CommandNotBuilt(); }
void CmdReset() { CommandNotBuilt(); }
void CmdSetPor() { CommandNotBuilt(); }
void CmdInit() { CommandNotBuilt(); }
void CmdLock() { CommandNotBuilt(); }
void CmdSense() { CommandNotBuilt(); }
void CmdResetPorts() { CommandNotBuilt(); }
void CmdSetMultiple() { CommandNotBuilt(); }
