// The counters, arithmetic, echo and key commands, one line at a time.
#include <gtest/gtest.h>

#include "display/keyboard_state.h"
#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "support/script_fixture.h"

namespace {

struct LineCase {
  const char* line;
  const char* output;
  int16_t status;
};

// A plain character pointer, because LineCase stores its expected output as const char*.
constexpr const char* kBad = " Invalid Parameter to command \n";

class ScriptLineTest : public ScriptFixture, public testing::WithParamInterface<LineCase> {};

TEST_P(ScriptLineTest, PrintsAndRejectsExactly) {
  const LineCase& c = GetParam();
  EXPECT_EQ(Run(c.line), c.output) << c.line;
  EXPECT_EQ(Interp.CommandStatus, c.status) << c.line;
}

// Operands are cut to 16 unsigned bits: -1 becomes 65535, 65536 becomes 0, and a missing or
// non-numeric word counts as 0. The result is a signed 32-bit number, so sums can pass 65535,
// while 65535 * 65535 = 4294836225 wraps to -131071.
INSTANTIATE_TEST_SUITE_P(Arithmetic, ScriptLineTest,
                         testing::Values(LineCase{"add 1 2", "3\n", 0},
                                         LineCase{"add -1 1", "65536\n", 0},
                                         LineCase{"add $FFFF $FFFF", "131070\n", 0},
                                         LineCase{"mul 65535 65535", "-131071\n", 0},
                                         LineCase{"mul 3 -2", "196602\n", 0},
                                         LineCase{"add x 5", "5\n", 0}, LineCase{"mul", "0\n", 0},
                                         LineCase{"add 65536 7", "7\n", 0}));

// A blank follows each printed word and one more ends the line, which is why a bare echo prints a
// single blank. Two blanks in a row make an empty word, and echo stops there: b is not printed.
INSTANTIATE_TEST_SUITE_P(Echo, ScriptLineTest,
                         testing::Values(LineCase{"echo a b", "a b  \n", 0},
                                         LineCase{"echo a  b", "a  \n", 0},
                                         LineCase{"echo", " \n", 0},
                                         LineCase{"echo @tf.head @Date", "6 Date  \n", 0},
                                         LineCase{"echo a\tb", "a  \n", 0}));

// Without an argument each command shows its value, here the one a fresh fixture starts with. The
// refusals differ: timeout takes a word that is no number without complaint but refuses a negative
// one, while stoperr and inc refuse the word.
INSTANTIATE_TEST_SUITE_P(Counters, ScriptLineTest,
                         testing::Values(LineCase{"stoperr", "StopOnError Count is 0\n", 0},
                                         LineCase{"timeout", "Current Timeout Count is 20000\n", 0},
                                         LineCase{"inc", "Increment Mode is : 1\n", 0},
                                         LineCase{"increment", "Increment Mode is : 1\n", 0},
                                         LineCase{"stoperr x", kBad, -2},
                                         LineCase{"inc 2", kBad, -2}, LineCase{"inc x", kBad, -2},
                                         LineCase{"inc -1", kBad, -2},
                                         LineCase{"timeout -1", kBad, -2},
                                         LineCase{"timeout 0", "", 0}, LineCase{"timeout x", "", 0},
                                         LineCase{"inc 0", "", 0}));

struct CounterCase {
  const char* line;
  // Points into the global state, so one table can cover counters kept in both Interp and Drive.
  int32_t* field;  // the counter the line sets
  int32_t expected;
};

class CounterValueTest : public ScriptFixture, public testing::WithParamInterface<CounterCase> {};

TEST_P(CounterValueTest, SetsOrFallsBack) {
  const CounterCase& c = GetParam();
  // 42 is no expected result of a line that sets a counter, so finding it afterwards means the
  // line left the counter alone.
  Interp.StopErrCount = 42;
  Drive.TimeoutCount = 42;
  Run(c.line);
  EXPECT_EQ(*c.field, c.expected) << c.line;
}

// A refused line can still change its counter: stoperr x sets 1, while a negative timeout keeps
// the old 42. $80000000 has the sign bit of an int32_t set and so counts as negative, and
// $FFFFFFFF is stored as -1.
INSTANTIATE_TEST_SUITE_P(Counters, CounterValueTest,
                         testing::Values(CounterCase{"stoperr 5", &Interp.StopErrCount, 5},
                                         CounterCase{"stoperr $FFFFFFFF", &Interp.StopErrCount, -1},
                                         CounterCase{"stoperr x", &Interp.StopErrCount, 1},
                                         CounterCase{"timeout 7", &Drive.TimeoutCount, 7},
                                         CounterCase{"timeout 0", &Drive.TimeoutCount, 0},
                                         CounterCase{"timeout x", &Drive.TimeoutCount, 0},
                                         CounterCase{"timeout -5", &Drive.TimeoutCount, 42},
                                         CounterCase{"timeout $80000000", &Drive.TimeoutCount, 42},
                                         CounterCase{"add 2 3", &Interp.MulResult, 5}));

class ScriptCommandTest : public ScriptFixture {};

// Any value other than 0 or 1 sets the mode to 1 instead of keeping the old one, hence the start
// at 0. The low byte of 256 is 0, yet the mode becomes 1, so the value is judged whole.
TEST_F(ScriptCommandTest, IncrementFallsBackToOne) {
  Drive.IncrementMode = 0;
  Run("inc 7");
  EXPECT_EQ(Drive.IncrementMode, 1);
  Run("inc 0");
  EXPECT_EQ(Drive.IncrementMode, 0);
  Run("inc 256");
  EXPECT_EQ(Drive.IncrementMode, 1);
}

TEST_F(ScriptCommandTest, PauseTakesOneCodeOfAnExtendedKey) {
  // The length is given because the string would otherwise end at its leading NUL. The extended
  // key arrives as two codes, 0 and then H, and each pause or input takes just one, leaving the
  // rest for the next command.
  console_.PressKeys(std::string("\0H", 2) + "x");
  Run("pause");
  EXPECT_EQ(Keyboard.LastKey, 0);
  Run("input");
  EXPECT_EQ(Keyboard.LastKey, 'H');
  Run("pause");
  EXPECT_EQ(Keyboard.LastKey, 'x');
  EXPECT_EQ(Run("echo @inputchar"), "x  \n");
}

TEST_F(ScriptCommandTest, ClearScreenClears) { EXPECT_EQ(Run("clrscreen"), "{CLS}"); }

// In a script, add, mul and stoperr print nothing, but the arithmetic still stores its result in
// MulResult, where later lines can use it.
TEST_F(ScriptCommandTest, ScriptLinesHideResultsButNotCountersThatShowInScripts) {
  std::string out = RunScript("add 1 2\nstoperr\nmul 2 2\ntimeout\ninc\necho e\nadd 2 2");
  EXPECT_EQ(out,
            kPrompt + "Current Timeout Count is 20000\nIncrement Mode is : 1\ne  \n" + kPrompt);
  EXPECT_EQ(Interp.MulResult, 4);
}

// With no script to search, goto gives neither a message nor an error, and the session takes the
// next line.
TEST_F(ScriptCommandTest, GotoAtTheConsoleDoesNothing) {
  EXPECT_EQ(Session({"goto top", "echo after"}), kPrompt + kPrompt + "after  \n" + kPrompt);
}

}  // namespace
