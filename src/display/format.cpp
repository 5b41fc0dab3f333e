/*
 * Builds display texts, with no console output and no state. Numbers become fixed-width digits
 * with leading zeros; IdentifyText unpacks words into characters and leaves the trimming to
 * TrimSpaces.
 */
#include "display/format.h"

char HexDigit(uint8_t value) {
  if (value < 10) return static_cast<char>('0' + value);
  if (value < 16) return static_cast<char>('A' + value - 10);
  return ' ';
}

// One or two digits show the low byte only, and a count outside 1 to 4 gives an empty text. A
// leading place above 15 becomes a space: 1234h in three digits gives " 34".
std::string HexString(uint16_t value, uint8_t digits) {
  if (digits < 1 || digits > 4) return std::string();
  uint32_t rest = digits <= 2 ? (value & 0xFF) : value;
  std::string text;
  for (int place = digits - 1; place >= 0; --place) {
    uint32_t placeValue = 1u << (4 * place);
    uint32_t quotient = rest / placeValue;
    text.push_back(HexDigit(quotient > 255 ? 255 : static_cast<uint8_t>(quotient)));
    rest %= placeValue;
  }
  return text;
}

std::string BinaryString(uint32_t value, uint8_t count) {
  // The cap keeps the shift within the 32 bits of value; a count of 0 gives an empty text.
  if (count > 32) count = 32;
  std::string text;
  for (int bit = count - 1; bit >= 0; --bit) text.push_back((value >> bit) & 1 ? '1' : '0');
  return text;
}

std::string TrimSpaces(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string IdentifyText(const uint8_t* identify, int firstWord, int count) {
  std::string text;
  for (int n = firstWord; n < firstWord + count; ++n) {
    uint16_t word = IdentifyWord(identify, n);
    text.push_back(static_cast<char>(word >> 8));
    text.push_back(static_cast<char>(word & 0xFF));
  }
  return TrimSpaces(text);
}
