/*
 * Checks how the interpreter takes a command line apart: into words, with a leading @ replaced by
 * a variable's current text, and from words into 32-bit numbers. The larger groups are tables of
 * cases, each run through one parameterized test. Variables take their text from global state
 * (Interp, Drive, Keyboard and the clock), so the tests reset or set that state before they call
 * GetParameter, Word or NumberWord. The small helpers for tabs, spaces and two-digit numbers are
 * also tested on their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "display/format.h"
#include "display/keyboard_state.h"
#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "interp/words.h"
#include "platform/clock/clock.h"

namespace {

struct SplitCase {
  std::string line;
  // Counted from 0. A negative index gives the first word, one past the last word gives an empty
  // text.
  int16_t index;
  std::string word;
  // GoogleTest describes a parameter through this; the cut at 40 characters keeps the
  // 250-character lines short there.
  friend void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.line.substr(0, 40) << " #" << c.index;
  }
};

class GetParameterTest : public testing::TestWithParam<SplitCase> {};

TEST_P(GetParameterTest, SplitsOnSingleSpaces) {
  ResetToolState();
  const SplitCase& c = GetParam();
  EXPECT_EQ(GetParameter(c.line, c.index), c.word) << "line '" << c.line << "' word " << c.index;
}

// The tab becomes three spaces, so b is character 254, the space 255 and c 256. Cut to 255
// characters the line ends after b, which is word 3 because the three spaces in a row enclose the
// empty words 1 and 2.
const std::string kLongTabLine =
    std::string(250, 'a') + "\tb c";  // the tab pushes "c" past the cut
// Exactly 5 + 250 = 255 characters, so nothing may be cut off.
const std::string kWordAtLimit = "echo " + std::string(250, 'x');

// After the ends are trimmed each single space separates two words: two spaces between read and 5
// give an empty word 1 and make 5 word 2. Tabs are expanded before the trimming, otherwise the tab
// in front of read would leave empty words there. An unknown name, a wrongly cased one included,
// loses its one @ and stays as plain text.
INSTANTIATE_TEST_SUITE_P(
    Words, GetParameterTest,
    testing::Values(SplitCase{"read 0 0 1", 0, "read"}, SplitCase{"read 0 0 1", 3, "1"},
                    SplitCase{"read 0 0 1", 4, ""}, SplitCase{"read 0 0 1", 200, ""},
                    SplitCase{"read  5", 1, ""}, SplitCase{"read  5", 2, "5"},
                    SplitCase{"read   5", 2, ""}, SplitCase{"read   5", 3, "5"},
                    SplitCase{"  read 5  ", 0, "read"}, SplitCase{"  read 5  ", 1, "5"},
                    SplitCase{"  read 5  ", 2, ""}, SplitCase{"read\t5", 1, ""},
                    SplitCase{"read\t5", 2, ""}, SplitCase{"read\t5", 3, "5"},
                    SplitCase{"\tread", 0, "read"}, SplitCase{"read 5", -3, "read"},
                    SplitCase{" \t ", 0, ""}, SplitCase{" \t ", 1, ""}, SplitCase{"", 0, ""},
                    SplitCase{kLongTabLine, 0, std::string(250, 'a')},
                    SplitCase{kLongTabLine, 3, "b"}, SplitCase{kLongTabLine, 4, ""},
                    SplitCase{kWordAtLimit, 1, std::string(250, 'x')},
                    // Substitution: only a leading "@", names exact, the rest kept.
                    SplitCase{"echo @Date", 1, "Date"}, SplitCase{"echo @", 1, ""},
                    SplitCase{"echo a@b", 1, "a@b"}, SplitCase{"echo @@head", 1, "@head"},
                    SplitCase{"echo @nosuch", 1, "nosuch"}, SplitCase{"@tf.head", 0, "6"},
                    SplitCase{"x @tf.status @tf.error @tf.cmd", 3, "7"}));

// The variables that read the tool's states, each against the field it reads.
struct VariableCase {
  const char* name;
  // Puts the state in place that the variable reads; lambdas without captures convert to this
  // pointer.
  void (*set)();
  std::string text;
  friend void PrintTo(const VariableCase& c, std::ostream* os) { *os << "@" << c.name; }
};

class VariableTest : public testing::TestWithParam<VariableCase> {};

TEST_P(VariableTest, GivesTheFieldsText) {
  // The reset has to come before set, or it would overwrite what set has stored.
  ResetToolState();
  const VariableCase& c = GetParam();
  c.set();
  EXPECT_EQ(GetParameter(std::string("echo @") + c.name, 1), c.text) << c.name;
}

// The field's text arrives unchanged: a blank key stays a blank, a tab is not expanded, and a file
// name of date is not looked up again as a variable. Key 0 gives one zero character, built by
// count because a plain literal would end at it. The 16-bit fields read as unsigned, so 0x8004 is
// 32772, while the loop count and the multiplication result keep their sign.
INSTANTIATE_TEST_SUITE_P(
    Variables, VariableTest,
    testing::Values(VariableCase{"inputchar", [] { Keyboard.LastKey = 'y'; }, "y"},
                    VariableCase{"inputchar", [] { Keyboard.LastKey = ' '; }, " "},
                    VariableCase{"inputchar", [] { Keyboard.LastKey = 0; }, std::string(1, '\0')},
                    VariableCase{"inputchar", [] { Keyboard.LastKey = 0xE1; }, "\xE1"},
                    VariableCase{"tf.status", [] {}, "7"}, VariableCase{"tf.error", [] {}, "1"},
                    VariableCase{"tf.cmd", [] {}, "7"}, VariableCase{"tf.head", [] {}, "6"},
                    VariableCase{"ataerror", [] { Drive.LastResult = 0; }, "0"},
                    VariableCase{"ataerror", [] { Drive.LastResult = 0xFFFF; }, "65535"},
                    VariableCase{"ataerror", [] { Drive.LastResult = 0x8004; }, "32772"},
                    VariableCase{"cylinder", [] { Drive.Cylinder = 0x8001; }, "32769"},
                    VariableCase{"cylinder", [] { Drive.Cylinder = 65535; }, "65535"},
                    VariableCase{"head", [] { Drive.Head = 255; }, "255"},
                    VariableCase{"sector", [] { Drive.Sector = 200; }, "200"},
                    VariableCase{"maxcylinder", [] { Drive.MaxCylinder = 40000; }, "40000"},
                    VariableCase{"maxhead", [] { Drive.MaxHead = 16; }, "16"},
                    VariableCase{"maxsektor", [] { Drive.MaxSector = 63; }, "63"},
                    VariableCase{"loops", [] { Interp.LoopCount = -1; }, "-1"},
                    VariableCase{"loops", [] { Interp.LoopCount = 2147483647; }, "2147483647"},
                    VariableCase{"mulresult", [] { Interp.MulResult = -2147483647 - 1; },
                                 "-2147483648"},
                    VariableCase{"stoperr", [] { Interp.StopErrCount = 12; }, "12"},
                    VariableCase{"filename", [] { Interp.FileName = "date"; }, "date"},
                    VariableCase{"filename", [] { Interp.FileName = "a b\tc"; }, "a b\tc"},
                    VariableCase{"filename", [] { Interp.FileName.clear(); }, ""}));

TEST(VariableTest, StartValuesReadAsTheirDefaults) {
  // Nothing is set after the reset, so the words show the values it leaves behind.
  ResetToolState();
  EXPECT_EQ(GetParameter("x @sector @loops @maxhead @maxsektor @ataerror", 1), "1");
  EXPECT_EQ(GetParameter("x @sector @loops @maxhead @maxsektor @ataerror", 2), "1");
  EXPECT_EQ(GetParameter("x @sector @loops @maxhead @maxsektor @ataerror", 3), "2");
  EXPECT_EQ(GetParameter("x @sector @loops @maxhead @maxsektor @ataerror", 4), "32");
  EXPECT_EQ(GetParameter("x @sector @loops @maxhead @maxsektor @ataerror", 5), "0");
}

class ClockVariableTest : public testing::Test {
 protected:
  // TearDown also runs after a failed assertion, so a fixed time does not stay set for later
  // tests.
  void TearDown() override { SetClockForTesting(nullptr); }
};

TEST_F(ClockVariableTest, DateAndTimeUseTwoDigitsAndTheFullYear) {
  // Year, month, day, hour, minute, second. All but the year have one digit here and two in the
  // second date.
  LocalDateTime fixed{2026, 3, 7, 9, 5, 2};
  SetClockForTesting(&fixed);
  EXPECT_EQ(GetParameter("echo @date", 1), "07.03.2026");
  EXPECT_EQ(GetParameter("echo @time", 1), "09:05:02");
  LocalDateTime late{1999, 12, 31, 23, 59, 58};
  SetClockForTesting(&late);
  EXPECT_EQ(GetParameter("echo @date", 1), "31.12.1999");
  EXPECT_EQ(GetParameter("echo @time", 1), "23:59:58");
}

TEST_F(ClockVariableTest, IsReadAtTheMomentOfSubstitution) {
  LocalDateTime first{2026, 1, 1, 0, 0, 0};
  SetClockForTesting(&first);
  // The same string is read twice, so a text kept from the first reading would show.
  const std::string line = "echo @time";
  EXPECT_EQ(GetParameter(line, 1), "00:00:00");
  LocalDateTime second{2026, 1, 1, 0, 0, 1};
  SetClockForTesting(&second);
  EXPECT_EQ(GetParameter(line, 1), "00:00:01");
}

TEST(TextHelpersTest, ExpandTabsMakesThreeSpacesOfEachTab) {
  EXPECT_EQ(ExpandTabs("\t"), "   ");
  EXPECT_EQ(ExpandTabs("\t\t"), "      ");
  EXPECT_EQ(ExpandTabs("a\tb"), "a   b");
  EXPECT_EQ(ExpandTabs(""), "");
  // 100 + 1 + 152 + 2 = 255 characters. The expanded tab adds two more, and the cut back to 255
  // drops yz.
  std::string atLimit = std::string(100, 'a') + "\t" + std::string(152, 'b') + "yz";
  ASSERT_EQ(atLimit.size(), 255u);
  std::string expanded = ExpandTabs(atLimit);
  EXPECT_EQ(expanded.size(), 255u);
  EXPECT_EQ(expanded, std::string(100, 'a') + "   " + std::string(152, 'b'));
}

TEST(TextHelpersTest, TrimSpacesRemovesOnlySpacesAtTheEnds) {
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
  EXPECT_EQ(TrimSpaces("     "), "");
  EXPECT_EQ(TrimSpaces(""), "");
  // The outer tabs are not spaces and so shield the spaces next to them.
  EXPECT_EQ(TrimSpaces("\t a \t"), "\t a \t");
}

TEST(TextHelpersTest, TwoDigitTextPadsOnlyOneDigit) {
  EXPECT_EQ(TwoDigitText(0), "00");
  EXPECT_EQ(TwoDigitText(7), "07");
  EXPECT_EQ(TwoDigitText(31), "31");
  // Longer numbers keep all their digits, which lets a year pass through whole.
  EXPECT_EQ(TwoDigitText(100), "100");
  EXPECT_EQ(TwoDigitText(2026), "2026");
  EXPECT_EQ(TwoDigitText(65535), "65535");
}

struct NumberCase {
  const char* word;
  int32_t value;
  // 0 for a valid number, otherwise the position, counted from 1, of the character that does not
  // fit. A missing digit is reported one past the end, as 2 for a lone plus sign, and the value is
  // then 0.
  uint16_t error;
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << "'" << c.word << "'"; }
};

class ParseNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, FollowsTheNumberSyntax) {
  const NumberCase& c = GetParam();
  ParsedNumber n = ParseNumber(c.word);
  EXPECT_EQ(n.Value, c.value) << c.word;
  EXPECT_EQ(n.ErrorPosition, c.error) << c.word;
}

// Leading spaces are skipped but count in the position; a trailing one is an error. Decimal digits
// are held against 2147483647 before the sign is applied, so -2147483648 fails at its last digit,
// position 11. Hexadecimal takes any 32-bit pattern: $FFFFFFFF is -1, and 1 with a minus sign in
// front. $100000000 fails at its ninth digit, position 10, while leading zeros do not use up the
// range.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseNumberTest,
    testing::Values(NumberCase{"0", 0, 0}, NumberCase{"+7", 7, 0}, NumberCase{"-7", -7, 0},
                    NumberCase{"$1f", 31, 0}, NumberCase{"$1F", 31, 0},
                    NumberCase{"$aBc", 0xABC, 0}, NumberCase{"+", 0, 2}, NumberCase{"$", 0, 2},
                    NumberCase{"-", 0, 2}, NumberCase{"-$", 0, 3}, NumberCase{"1 ", 0, 2},
                    NumberCase{"$G", 0, 2}, NumberCase{"", 0, 1}, NumberCase{" ", 0, 2},
                    NumberCase{"12x", 0, 3}, NumberCase{"+-1", 0, 2}, NumberCase{"$1F ", 0, 4},
                    NumberCase{"1$", 0, 2}, NumberCase{"2147483647", 2147483647, 0},
                    NumberCase{"2147483648", 0, 10}, NumberCase{"99999999999", 0, 10},
                    NumberCase{"-2147483647", -2147483647, 0}, NumberCase{"-2147483648", 0, 11},
                    NumberCase{"$7FFFFFFF", 2147483647, 0},
                    NumberCase{"$80000000", -2147483647 - 1, 0}, NumberCase{"$FFFFFFFF", -1, 0},
                    NumberCase{"-$FFFFFFFF", 1, 0}, NumberCase{"$100000000", 0, 10},
                    NumberCase{"$000000001", 1, 0}, NumberCase{"000000000012", 12, 0},
                    NumberCase{"-$10", -16, 0}, NumberCase{"0x10", 0, 2}, NumberCase{"  5", 5, 0},
                    NumberCase{"  x", 0, 3}));

TEST(WordShorthandTest, ReadsTheCommandLine) {
  ResetToolState();
  Interp.CommandLine = "read $10 x";
  EXPECT_EQ(Word(1), "$10");
  EXPECT_EQ(NumberWord(1), 16);
  // The word x is no number and word 3 does not exist. Both give 0, so the result alone does not
  // tell them from a real 0.
  EXPECT_EQ(NumberWord(2), 0);
  EXPECT_EQ(NumberWord(3), 0);
}

}  // namespace
