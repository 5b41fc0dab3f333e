// The one reading of numbers in text: decimal and hexadecimal digits up to a
// largest value, the whole text or its start.

#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr uint64_t kAll = UINT64_MAX;

struct NumberCase {
  const char* text;
  bool hex;
  uint64_t max;
  size_t read;     // what Read* reads
  uint64_t value;  // the number of what it read
  bool whole;      // whether Parse* takes the text
};

const NumberCase kNumbers[] = {
    {"", false, kAll, 0, 0, false},                                          // empty
    {"0", false, kAll, 1, 0, true},                                          // zero
    {"007", false, 255, 3, 7, true},                                         // leading zeros
    {"255", false, 255, 3, 255, true},                                       // the largest
    {"256", false, 255, 2, 25, false},                                       // beyond it
    {"2550", false, 255, 3, 255, false},                                     // a digit too many
    {"18446744073709551615", false, kAll, 20, kAll, true},                   // 64 bits
    {"18446744073709551616", false, kAll, 19, 1844674407370955161u, false},  // overflow
    {"99999999999999999999999", false, kAll, 19, 9999999999999999999u, false},
    {"+1", false, kAll, 0, 0, false},  // a sign is the caller's
    {"-1", false, kAll, 0, 0, false},
    {" 1", false, kAll, 0, 0, false},  // blanks are the caller's
    {"1 ", false, kAll, 1, 1, false},
    {"12x", false, kAll, 2, 12, false},  // trailing junk
    {"1a", false, kAll, 1, 1, false},    // no hex digit in a decimal
    {"5", false, 0, 0, 0, false},        // nothing fits under 0
    {"0", false, 0, 1, 0, true},
    {"ff", true, 255, 2, 255, true},
    {"Ab", true, 255, 2, 171, true},
    {"100", true, 255, 2, 16, false},
    {"fg", true, kAll, 1, 15, false},
    {"$ff", true, kAll, 0, 0, false},  // prefixes are the caller's
    {"0x10", true, kAll, 1, 0, false},
    {"FFFFFFFFFFFFFFFF", true, kAll, 16, kAll, true},
    {"10000000000000000", true, kAll, 16, 0x1000000000000000u, false},
    {"", true, kAll, 0, 0, false},
};

TEST(NumberTextTest, ReadsAndParsesTheDigitsUpToTheLargest) {
  for (const NumberCase& c : kNumbers) {
    const std::string what =
        std::string(c.hex ? "hex '" : "'") + c.text + "' max " + std::to_string(c.max);
    uint64_t read = 12345;
    EXPECT_EQ(c.hex ? ReadHexadecimal(c.text, c.max, read) : ReadDecimal(c.text, c.max, read),
              c.read)
        << what;
    EXPECT_EQ(read, c.value) << what;
    uint64_t parsed = 12345;
    EXPECT_EQ(c.hex ? ParseHexadecimal(c.text, c.max, parsed) : ParseDecimal(c.text, c.max, parsed),
              c.whole)
        << what;
    EXPECT_EQ(parsed, c.whole ? c.value : 12345u) << what << ": a refusal leaves the value";
  }
}

TEST(NumberTextTest, ParsesADecimalIntFromLowToHigh) {
  struct Case {
    const char* text;
    int low, high;
    bool ok;
    int value;
  } cases[] = {
      {"512", 512, 4096, true, 512},
      {"4096", 512, 4096, true, 4096},
      {"511", 512, 4096, false, 0},
      {"4097", 512, 4096, false, 0},
      {"0", 0, 0, true, 0},
      {"2147483647", 0, INT32_MAX, true, INT32_MAX},
      {"2147483648", 0, INT32_MAX, false, 0},
      {"-1", 0, 10, false, 0},
      {"", 0, 10, false, 0},
      {"5", 6, 2, false, 0},
  };
  for (const Case& c : cases) {
    int value = -7;
    EXPECT_EQ(ParseDecimalIn(c.text, c.low, c.high, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -7) << c.text;
  }
}

}  // namespace
