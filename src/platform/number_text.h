// Numbers written in text: decimal or hexadecimal digits, up to a largest
// value. No sign, blank, prefix or suffix belongs to a number here; a caller
// that allows one ("$", "0x", "h", "-") takes it off first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads the digits at the start of text while the number they make stays at
// most max: value is that number (0 when no digit was read), the result the
// count of characters read, text.size() when the whole text is the number.
// Reading stops at the first character that is not a digit, or at the digit
// that would take the number beyond max.
size_t ReadDecimal(std::string_view text, uint64_t max, uint64_t& value);
size_t ReadHexadecimal(std::string_view text, uint64_t max, uint64_t& value);

// The whole text as one number of at most max: not empty, digits only.
// False otherwise, and value is left as it was.
bool ParseDecimal(std::string_view text, uint64_t max, uint64_t& value);
bool ParseHexadecimal(std::string_view text, uint64_t max, uint64_t& value);

// The whole text as a decimal number from low to high (0 <= low <= high).
bool ParseDecimalIn(std::string_view text, int low, int high, int& value);
