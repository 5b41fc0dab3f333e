// Tab at the prompt: what may complete the word before the cursor.
#pragma once

#include <string>
#include <vector>

// before is the typed text before the cursor. For the first word the
// command keywords that begin with it; for the word where a command takes a
// file name (read, rm and write: word 5; lb, sb, fn, run and their long
// names: word 1) the names in the folder it names that begin with it, a
// folder with "/" after it; nothing elsewhere. Sorted, each whole.
std::vector<std::string> CompletionsOfLine(const std::string& before);
