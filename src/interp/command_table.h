// The command table: keyword, code and the procedure that runs the command.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry {
  const char* Keyword;
  uint8_t Code;
  void (*Run)();
};

constexpr int kCommandTableSize = 65;
extern const CommandEntry CommandTable[kCommandTableSize];

// The first entry whose keyword equals the word exactly, or nullptr.
const CommandEntry* FindCommandEntry(const std::string& word);
// The code of that entry, or 0.
uint8_t FindCommand(const std::string& word);
