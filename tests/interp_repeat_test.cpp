/*
 * Runs counting bodies through RepeatByLoopCount and checks how often they run for a given
 * Interp.LoopCount and stop rule. The body, the loop and the checks share the global Interp and
 * Drive, so ResetToolState comes before the count is set for each run. A stop can come from
 * Drive.LastResult or from a key waiting at the TestConsole. Wherever the count is checked
 * afterwards it is 1, also when the body never ran.
 */
#include <gtest/gtest.h>

#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "interp/repeat.h"
#include "support/test_console.h"

namespace {

struct RepeatCase {
  int32_t loopCount;
  RepeatStop stop;
  int failAfter;  // the body sets LastResult on this run (0: never)
  int expectedRuns;
  friend void PrintTo(const RepeatCase& c, std::ostream* os) {
    *os << "loop " << c.loopCount << " stop " << int(c.stop) << " fail at " << c.failAfter;
  }
};

class RepeatTest : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatTest, RunsLoopCountTimesAndResetsTheCount) {
  const RepeatCase& c = GetParam();
  TestConsole console;
  ResetToolState();
  Interp.LoopCount = c.loopCount;
  int runs = 0;
  RepeatByLoopCount(c.stop, [&] {
    ++runs;
    if (runs == c.failAfter) Drive.LastResult = 0xFFFF;
  });
  EXPECT_EQ(runs, c.expectedRuns);
  EXPECT_EQ(Interp.LoopCount, 1);
}

// Zero and negative counts run nothing. The smallest int32_t is written as a subtraction because
// 2147483648 does not fit an int literal. With count 5 and a result set in run 2, OnResult ends
// after 2 runs, while Never goes on to 5.
INSTANTIATE_TEST_SUITE_P(Repeat, RepeatTest,
                         testing::Values(RepeatCase{3, RepeatStop::OnResultOrKeyPress, 0, 3},
                                         RepeatCase{1, RepeatStop::Never, 0, 1},
                                         RepeatCase{0, RepeatStop::Never, 0, 0},
                                         RepeatCase{-1, RepeatStop::OnResult, 0, 0},
                                         RepeatCase{-2147483647 - 1, RepeatStop::Never, 0, 0},
                                         RepeatCase{5, RepeatStop::OnResult, 2, 2},
                                         RepeatCase{5, RepeatStop::OnResultOrKeyPress, 3, 3},
                                         RepeatCase{5, RepeatStop::Never, 2, 5}));

TEST(RepeatRuleTest, StopsWhenAResultIsAlreadyThere) {
  TestConsole console;
  ResetToolState();
  Interp.LoopCount = 4;
  // The stop rule is tested before the first run too, so a result left by an earlier step means no
  // run at all.
  Drive.LastResult = 2;  // as a data file that failed to open leaves it
  int runs = 0;
  RepeatByLoopCount(RepeatStop::OnResult, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Interp.LoopCount, 1);
}

TEST(RepeatRuleTest, AKeyPressStopsBeforeTheNextRepetitionAndStaysWaiting) {
  TestConsole console;
  ResetToolState();
  Interp.LoopCount = 10;
  int runs = 0;
  RepeatByLoopCount(RepeatStop::OnResultOrKeyPress, [&] {
    if (++runs == 2) console.PressKeys("x");
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Interp.LoopCount, 1);
  EXPECT_TRUE(console.KeyWaiting());
  std::string line;
  // The key that stopped the loop is not consumed: x is still first in the input, so the line
  // reads xyz.
  console.TypeLine("yz");
  ASSERT_TRUE(console.ReadLine(line));
  EXPECT_EQ(line, "xyz");
}

TEST(RepeatRuleTest, OnlyReadAndItsKindTestTheKeyboard) {
  TestConsole console;
  // Pressed once for the whole test: the first two rules must leave it waiting, or the last loop
  // would run 3 times instead of 0.
  console.PressKeys("k");
  for (RepeatStop stop : {RepeatStop::Never, RepeatStop::OnResult}) {
    ResetToolState();
    Interp.LoopCount = 3;
    int runs = 0;
    RepeatByLoopCount(stop, [&] { ++runs; });
    EXPECT_EQ(runs, 3);
  }
  ResetToolState();
  Interp.LoopCount = 3;
  int runs = 0;
  RepeatByLoopCount(RepeatStop::OnResultOrKeyPress, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
}

}  // namespace
