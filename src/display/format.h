// Hexadecimal and binary texts of register values, bytes and offsets.
#pragma once

#include <cstdint>
#include <string>

char HexDigit(uint8_t value);
std::string HexString(uint16_t value, uint8_t digits);
std::string BinaryString(uint32_t value, uint8_t count);
