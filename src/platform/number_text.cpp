#include "platform/number_text.h"

namespace {
int DigitValue(char c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t ReadDigits(std::string_view text, unsigned base, uint64_t max, uint64_t& value) {
  uint64_t number = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) break;
    const uint64_t d = static_cast<uint64_t>(digit);
    // number * base + d <= max, asked without overflow.
    if (d > max || number > (max - d) / base) break;
    number = number * base + d;
  }
  value = number;
  return i;
}

bool ParseDigits(std::string_view text, unsigned base, uint64_t max, uint64_t& value) {
  uint64_t number = 0;
  if (text.empty() || ReadDigits(text, base, max, number) != text.size()) return false;
  value = number;
  return true;
}
}  // namespace

size_t ReadDecimal(std::string_view text, uint64_t max, uint64_t& value) {
  return ReadDigits(text, 10, max, value);
}

size_t ReadHexadecimal(std::string_view text, uint64_t max, uint64_t& value) {
  return ReadDigits(text, 16, max, value);
}

bool ParseDecimal(std::string_view text, uint64_t max, uint64_t& value) {
  return ParseDigits(text, 10, max, value);
}

bool ParseHexadecimal(std::string_view text, uint64_t max, uint64_t& value) {
  return ParseDigits(text, 16, max, value);
}

bool ParseDecimalIn(std::string_view text, int low, int high, int& value) {
  uint64_t number = 0;
  if (low < 0 || high < low || !ParseDecimal(text, static_cast<uint64_t>(high), number) ||
      number < static_cast<uint64_t>(low))
    return false;
  value = static_cast<int>(number);
  return true;
}
