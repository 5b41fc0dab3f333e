// When a run that used scripts ends with kExitScriptFailed: a script ended on
// a line that gave the unknown-command or invalid-parameter message, or the
// input ended while a script line waited for a key. A production line must
// not read either as success.
#pragma once

// Called after each line has run: remembers the line in Interp.ScriptFailures
// when it came from a script, was refused, and the script has ended with it.
void NoteScriptEnd();

// The exit code for the end of the console input: kExitScriptFailed, after a
// line on standard error for each reason, or kExitNormal. waitingForKey tells
// that the input ended during a key read rather than a line read.
int ExitCodeAtEndOfInput(bool waitingForKey);
