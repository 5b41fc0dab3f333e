// The command loop of the interpreter front end.
#pragma once

#include <string>

// Runs until Interp.CommandStatus is greater than 0 or the console input ends;
// then Interp.ExitCode is kExitScriptFailed when a script failed on the way.
void CommandLoop();
// Step 2 of one pass: the next line into Interp.CommandLine, from the running
// script, or from the console after the prompt. False when the console input
// has ended.
bool ReadNextLine();
// Steps 3 to 6 of one pass for a line already in Interp.CommandLine: look the
// command up, run it, print the unknown-command or invalid-parameter line.
void RunCommandLine();
