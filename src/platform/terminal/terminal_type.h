// Whether the terminal named by TERM takes cursor movement and the other
// screen sequences: not a "dumb" one, and not one the terminal database
// (terminfo) has never heard of, whose sequences nobody can know.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folders the terminal database is looked for in, in the order of the
// system's own library: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS (an empty
// entry is the system's folders), then the system's folders.
std::vector<std::string> TerminalDatabaseFolders();

// term is TERM's value (nullptr when unset).
bool TerminalTakesScreenSequences(const char* term, const std::vector<std::string>& folders);
bool EnvironmentTerminalTakesScreenSequences();
