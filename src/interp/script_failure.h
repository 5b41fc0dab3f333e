// When a run that used scripts ends with kExitScriptFailed: a script ended on
// a line that gave the unknown-command or invalid-parameter message, or the
// input ended while a script line waited for a key. A production line must
// not read either as success.
#pragma once

// Called after each line has run: remembers the line in Interp.ScriptFailures
// when it came from a script, was refused, and the script has ended with it.
void NoteScriptEnd();

// Called around each line: lookedAtResult when the line names @ataerror (the
// script looked at the result, and a failure before it is its own business),
// driveCommandRan when the line sent a command or changed @ataerror. A line
// from a script or the -e lines that leaves @ataerror not 0 is remembered
// until a later line looks at @ataerror.
void NoteDriveResult(bool lookedAtResult, bool driveCommandRan);
// The line about the remembered failure on standard error and
// kExitScriptFailed, or kExitNormal when there is none (quit without a code).
int ExitCodeOfUncheckedFailure();

// The exit code for the end of the console input: kExitScriptFailed, after a
// line on standard error for each reason, or kExitNormal. waitingForKey tells
// that the input ended during a key read rather than a line read.
int ExitCodeAtEndOfInput(bool waitingForKey);
