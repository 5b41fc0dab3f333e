#include "interp/commands.h"
#include "interp/not_built.h"

void CmdRead() { CommandNotBuilt(); }
void CmdReadMultiple() { CommandNotBuilt(); }
void CmdVerify() { CommandNotBuilt(); }
void CmdWrite() { CommandNotBuilt(); }
void CmdTranslate() { CommandNotBuilt(); }
void CmdFormat() { CommandNotBuilt(); }
void CmdErase() { CommandNotBuilt(); }
