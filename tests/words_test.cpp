/*
 * Table-driven checks of the interpreter's two lowest text steps, cutting a line into words by
 * index and turning a word into a 32-bit number, where each row is run as a test of its own.
 */
#include <gtest/gtest.h>

#include "core/tool_state.h"
#include "interp/words.h"

namespace {

struct SplitCase {
  const char* line;
  // Counts from 0; a negative index gives the first word, as the -3 row shows, and one past the
  // end gives an empty word.
  int16_t index;
  const char* word;
};

class GetParameterTest : public testing::TestWithParam<SplitCase> {};

TEST_P(GetParameterTest, SplitsOnSingleSpaces) {
  // The @ rows look up named values, so each row starts from the reset state: "@tf.head" must give
  // 6 there.
  ResetToolState();
  const SplitCase& c = GetParam();
  EXPECT_EQ(GetParameter(c.line, c.index), c.word);
}

// Every single space separates, so "read  5" has an empty word 1 and its 5 at index 2. A tab
// counts as three spaces, which puts the 5 of "read\t5" at index 3. Leading blanks are dropped
// first, and an @ inside a word stays.
INSTANTIATE_TEST_SUITE_P(Words, GetParameterTest,
                         testing::Values(SplitCase{"read 0 0 1", 0, "read"},
                                         SplitCase{"read 0 0 1", 3, "1"},
                                         SplitCase{"read 0 0 1", 4, ""},
                                         SplitCase{"read  5", 1, ""},
                                         SplitCase{"read  5", 2, "5"},
                                         SplitCase{"  read 5  ", 0, "read"},
                                         SplitCase{"read\t5", 1, ""},
                                         SplitCase{"read\t5", 3, "5"},
                                         SplitCase{"read 5", -3, "read"},
                                         SplitCase{" \t ", 0, ""},
                                         SplitCase{"echo @Date", 1, "Date"},
                                         SplitCase{"echo @", 1, ""},
                                         SplitCase{"echo a@b", 1, "a@b"},
                                         SplitCase{"x @tf.head", 1, "6"}));

struct NumberCase {
  const char* word;
  int32_t value;
  // 0 on success, else the 1-based position of the offending character, with the value 0; a word
  // that ends too early gives its length plus one, so "$" gives 2.
  uint16_t error;
};

class ParseNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, FollowsTheNumberSyntax) {
  const NumberCase& c = GetParam();
  ParsedNumber n = ParseNumber(c.word);
  EXPECT_EQ(n.Value, c.value) << c.word;
  EXPECT_EQ(n.ErrorPosition, c.error) << c.word;
}

// Decimal overflows past 2147483647, at its tenth digit, while hex may fill all 32 bits, so
// $FFFFFFFF is -1. Leading zeros don't count towards overflow; leading blanks pass, a trailing one
// is an error.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseNumberTest,
    testing::Values(NumberCase{"+7", 7, 0}, NumberCase{"$1f", 31, 0}, NumberCase{"$1F", 31, 0},
                    NumberCase{"+", 0, 2}, NumberCase{"$", 0, 2}, NumberCase{"-", 0, 2},
                    NumberCase{"1 ", 0, 2}, NumberCase{"$G", 0, 2}, NumberCase{"", 0, 1},
                    NumberCase{"12x", 0, 3}, NumberCase{"2147483647", 2147483647, 0},
                    NumberCase{"2147483648", 0, 10}, NumberCase{"-2147483647", -2147483647, 0},
                    NumberCase{"$FFFFFFFF", -1, 0}, NumberCase{"$100000000", 0, 10},
                    NumberCase{"$000000001", 1, 0}, NumberCase{"000000000012", 12, 0},
                    NumberCase{"-$10", -16, 0}, NumberCase{"0x10", 0, 2},
                    NumberCase{"  5", 5, 0}));

}  // namespace
