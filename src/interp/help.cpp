#include "interp/commands.h"
#include "interp/help.h"
#include "interp/not_built.h"

void CmdHelp() { CommandNotBuilt(); }
void ShowCommandOverview() {}
void ShowCommandHelp(uint8_t) {}
