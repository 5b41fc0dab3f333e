// Parameter words of a command line, numbers and the @ variables.
#pragma once

#include <cstdint>
#include <string>

std::string ExpandTabs(const std::string& text);
std::string TwoDigitText(uint16_t value);

// Word n of the line (0 is the command word), with @ variables substituted.
std::string GetParameter(const std::string& line, int16_t n);

struct ParsedNumber {
  int32_t Value;
  uint16_t ErrorPosition;  // 0 when the whole word is a number
};
ParsedNumber ParseNumber(const std::string& word);

// Shorthands for commands: word n of Interp.CommandLine, and its number (0 for a
// word that is not a number).
std::string Word(int16_t n);
int32_t NumberWord(int16_t n);
