// The command table: keyword, code and the procedure that runs the command.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry {
  const char* Keyword;
  uint8_t Code;
  void (*Run)();
};

constexpr int kCommandTableSize = 59;
extern const CommandEntry CommandTable[kCommandTableSize];

// The code of the first entry whose keyword equals the word exactly, or 0.
uint8_t FindCommand(const std::string& word);
