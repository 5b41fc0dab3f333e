// What the script commands share: ending a script on a structure fault, and
// putting a script back on the road after its file was closed by the loop.
#pragma once

#include <string>

// Ends the running script, if any, so that the loop goes back to the console,
// and rejects the current line: the loop prints the invalid-parameter line.
void AbandonScript();

// Makes sure the script file is open and holds the lines its name leads to
// now: a line read as the script's last one has left it closed, and the file
// may have been rewritten since it was read (looked at after this program
// wrote a file, else at most every 100 ms). Reopens ScriptFileName when
// needed; false when that fails.
bool EnsureScriptOpen();

// Closes the script file after its last line has been read. The file is kept
// aside, so that a goto on that last line, which must open ScriptFileName
// again, can take it back when the name still leads to the same file.
void CloseScriptFile();
// Lets go of a file kept aside; the loop calls it before reading the console.
void ReleaseClosedScript();

// After goto or an if skip has moved the read position: a script positioned at
// the end of its file has no lines left, exactly as when the loop reads its
// last line.
void SettleScriptPosition();

// Opens a script file for reading (a folder is refused like a missing file).
// A script opened is a file of this run from then on: no data file or
// report may replace it.
bool OpenScriptFile(const std::string& path);
// Registers the script file open in Interp.ScriptFile so.
void ReserveRunningScript();
