/*
 * Prints one fixed line in place of a command's work.
 */
#include "interp/not_built.h"

#include "platform/console.h"

void CommandNotBuilt() { ConsoleWriteLine(" This command is not available in this build"); }
