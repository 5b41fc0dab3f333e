// The search of goto: from the first line of the open script file, the first
// line whose word 0 is "label" and whose word 1 equals the target.
#pragma once

#include <string>

// Leaves the script file positioned at the line after the label line and
// returns true, or returns false when the file holds no such line (the read
// position is then undefined).
bool SeekLabel(const std::string& target);

// The same search done by reading every line from the top, without the
// remembered positions; SeekLabel falls back to it when the file cannot be
// identified.
bool ScanForLabel(const std::string& target);

// Forgets the remembered label positions.
void ForgetLabels();
