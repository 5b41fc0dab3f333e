// The surface test's words for a repair and a result: what the report, the
// lines and the table of several cards say for each outcome.
#include <gtest/gtest.h>

#include <string>

#include "drive/exit_codes.h"
#include "drive/waits.h"
#include "surface/surface_words.h"

namespace {

// The read back after a rewrite decides the word the report gives the
// sector: only 0 is a repair, a drive that went away did not fail a rewrite.
TEST(SurfaceWordsTest, ReadBackGivesTheRepairWord) {
  struct Case {
    uint16_t readBack;
    const char* word;
  };
  for (const Case& c :
       {Case{0, "rewrite ok"}, Case{0x40, "rewrite failed"}, Case{ResultTimeout, "rewrite failed"},
        Case{ResultDriveGone, "not done, the drive went away"}}) {
    EXPECT_STREQ(RepairWord(RepairOutcomeOf(c.readBack)), c.word) << c.readBack;
  }
}

// Each of the surface test's own results has its line and its short form;
// any other code is a stopped test, and no short form hides what it is.
TEST(SurfaceWordsTest, OwnResultsHaveBothWordsOthersNone) {
  struct Case {
    int code;
    const char* line;
    const char* shortForm;
  };
  for (const Case& c :
       {Case{kExitSurfaceClean, "no defective sector", "no defective sector"},
        Case{kExitSurfaceRepaired, "defective sectors found, every one repaired", "all repaired"},
        Case{kExitSurfaceDefective, "defective sectors left", "defective left"},
        Case{kExitSurfaceNotRun, "the test was stopped", nullptr},
        Case{kExitOutputFailed, "the test was stopped", nullptr}}) {
    EXPECT_STREQ(ResultLine(c.code, false), c.line) << c.code;
    if (c.shortForm == nullptr)
      EXPECT_EQ(ResultShort(c.code), nullptr) << c.code;
    else
      EXPECT_STREQ(ResultShort(c.code), c.shortForm) << c.code;
  }
  EXPECT_STREQ(ResultLine(kExitSurfaceNotRun, true), "the test was stopped: the card is gone");
}

}  // namespace
