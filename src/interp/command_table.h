// The command table. Each command is one row beside its procedure, in the
// commands_*.cpp of its group: its keyword and aliases, its code, the
// procedure that runs it and its help page. The table puts the groups
// together in the order lookup needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CommandRow {
  // The keyword, then its aliases, separated by single blanks ("db dump").
  const char* Keywords;
  // The command code, its own: the help page and the code lookup give.
  uint8_t Code;
  // Takes its words from Interp.CommandLine and reports a rejected parameter
  // by setting Interp.CommandStatus to StatusInvalidParameter.
  void (*Run)();
  // The help page, every line ended by '\n'.
  const char* Help;
};

struct CommandGroup {
  const CommandRow* Rows;
  size_t Count;
};

// The groups, one per file.
extern const CommandGroup kSelectCommands;    // commands_select.cpp
extern const CommandGroup kTransferCommands;  // commands_transfer.cpp
extern const CommandGroup kControlCommands;   // commands_control.cpp
extern const CommandGroup kRegisterCommands;  // commands_register.cpp
extern const CommandGroup kLoopCommands;      // commands_loop.cpp
extern const CommandGroup kCountCommands;     // commands_loop_count.cpp
extern const CommandGroup kScriptCommands;    // commands_script.cpp
extern const CommandGroup kBufferCommands;    // commands_buffer.cpp
extern const CommandGroup kMenuCommands;      // commands_menu.cpp
extern const CommandGroup kHelpCommands;      // help.cpp

// One keyword of the table.
struct CommandEntry {
  const char* Keyword;
  uint8_t Code;
  void (*Run)();
};

// Every keyword in storage order: by code, an alias right after its command.
// Lookup takes the first equal keyword.
const std::vector<CommandEntry>& CommandEntries();

// The row of a code, or nullptr.
const CommandRow* FindCommandRow(uint8_t code);

// The first entry whose keyword equals the word exactly, or nullptr.
const CommandEntry* FindCommandEntry(const std::string& word);
// The code of that entry, or 0.
uint8_t FindCommand(const std::string& word);
