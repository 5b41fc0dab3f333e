/*
 * Checks the text forms of numbers against tables of value, width and expected string. HexString
 * and BinaryString are run through parameterized rows, while HexDigit is tried with all 256 byte
 * values.
 */
#include <gtest/gtest.h>

#include "display/format.h"

namespace {

struct HexCase {
  uint16_t value;
  uint8_t digits;
  const char* text;
  // Names the row in a failure message; without the cast to int the uint8_t count would print as a
  // character.
  friend void PrintTo(const HexCase& c, std::ostream* os) {
    *os << c.value << " in " << int(c.digits);
  }
};

class HexStringTest : public testing::TestWithParam<HexCase> {};

TEST_P(HexStringTest, GivesExactlyTheDigitCount) {
  const HexCase& c = GetParam();
  EXPECT_EQ(HexString(c.value, c.digits), c.text) << c.value << " with " << int(c.digits);
}

// An even width keeps the low digits, so 1234h in 2 is "34", and width 0 or above 4 gives an empty
// string. With an odd width, the leading place is blank when what stands above the lower digits
// exceeds 15: 1234h in 3 leaves 12h and gives " 34", but 0123h leaves 1 and gives "123".
INSTANTIATE_TEST_SUITE_P(Format, HexStringTest,
                         testing::Values(HexCase{0x1234, 2, "34"}, HexCase{0x1234, 4, "1234"},
                                         HexCase{0x1234, 0, ""}, HexCase{0x1234, 5, ""},
                                         HexCase{0x1234, 255, ""}, HexCase{0, 4, "0000"},
                                         HexCase{0xFF, 4, "00FF"}, HexCase{0xABCD, 4, "ABCD"},
                                         HexCase{0xFFFF, 4, "FFFF"}, HexCase{0, 2, "00"},
                                         HexCase{0x0A, 2, "0A"}, HexCase{0xFF, 2, "FF"},
                                         HexCase{0x0F, 1, "F"}, HexCase{0x1F, 1, " "},
                                         HexCase{0x0123, 3, "123"}, HexCase{0x1234, 3, " 34"},
                                         HexCase{0xFFFF, 3, " FF"}, HexCase{0x01F0, 4, "01F0"}));

TEST(HexDigitTest, MapsSixteenValuesAndBlanksTheRest) {
  const char* digits = "0123456789ABCDEF";
  for (int v = 0; v < 16; ++v) EXPECT_EQ(HexDigit(static_cast<uint8_t>(v)), digits[v]);
  for (int v = 16; v < 256; ++v) EXPECT_EQ(HexDigit(static_cast<uint8_t>(v)), ' ') << v;
}

struct BinaryCase {
  uint32_t value;
  uint8_t count;
  const char* text;
  friend void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << c.value << " in " << int(c.count);
  }
};

class BinaryStringTest : public testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryStringTest, ShowsTheHighestBitFirst) {
  const BinaryCase& c = GetParam();
  EXPECT_EQ(BinaryString(c.value, c.count), c.text);
}

// Bits above the count are dropped: 300 in 8 is 300 - 256 = 44, "00101100".
INSTANTIATE_TEST_SUITE_P(
    Format, BinaryStringTest,
    testing::Values(BinaryCase{0x85, 8, "10000101"}, BinaryCase{1, 8, "00000001"},
                    BinaryCase{300, 8, "00101100"}, BinaryCase{0x50, 8, "01010000"},
                    BinaryCase{0xFF, 0, ""}, BinaryCase{5, 3, "101"},
                    BinaryCase{0x1FF, 9, "111111111"},
                    BinaryCase{0x80000001u, 32, "10000000000000000000000000000001"},
                    BinaryCase{0xFFFFFFFFu, 16, "1111111111111111"}));

}  // namespace
