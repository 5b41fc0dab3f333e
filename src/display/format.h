// Hexadecimal and binary texts of register values, bytes and offsets, and
// the trimming of texts for display.
#pragma once

#include <cstdint>
#include <string>

#include "standard/identify_words.h"

char HexDigit(uint8_t value);
std::string HexString(uint16_t value, uint8_t digits);
std::string BinaryString(uint32_t value, uint8_t count);
// The text without the spaces at either end.
std::string TrimSpaces(const std::string& text);

// count words of IDENTIFY text, high byte first in each, without the spaces
// at either end.
std::string IdentifyText(const uint8_t* identify, int firstWord, int count);
