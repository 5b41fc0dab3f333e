// The command loop of the interpreter front end.
#pragma once

#include <string>

// Runs until Tool.CommandStatus is greater than 0 or the console input ends.
void CommandLoop();
// Steps 3 to 6 of one pass for a line already in Tool.CommandLine: look the
// command up, run it, print the unknown-command or invalid-parameter line.
void RunCommandLine();
