// The command-line surface test's start: it waits for the drive, not the
// menu's settling seconds, gives an IDENTIFY that failed one more try a
// second later, and ends with "could not run" when the drive never answers.
#include <gtest/gtest.h>

#include <vector>

#include "drive/exit_codes.h"
#include "support/menu_fixture.h"
#include "surface/surface_report.h"
#include "surface/surface_run.h"

namespace {

std::vector<uint32_t> sleeps;
void RecordSleep(uint32_t milliseconds) { sleeps.push_back(milliseconds); }

// A scripted drive whose first IDENTIFY commands end with ERR.
class LateDriveBus : public ScriptedBus {
 public:
  int FailingIdentifies = 0;
  int Identifies = 0;
  uint8_t InByte(uint16_t port) override {
    if ((port == 0x1F7 || port == 0x3F6) && last_ == 0xEC && Identifies <= FailingIdentifies)
      return 0x51;
    return ScriptedBus::InByte(port);
  }
  void OutByte(uint16_t port, uint8_t value) override {
    if (port == 0x1F7) {
      last_ = value;
      if (value == 0xEC) ++Identifies;
    }
    ScriptedBus::OutByte(port, value);
  }

 private:
  uint8_t last_ = 0;
};

class SurfaceRunTest : public MenuTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    sleeps.clear();
    SetSleepForTesting(RecordSleep);
    bus_.SetGeometry(2, 2, 2);
    SetPortBus(&bus_);
    UseDirectAccess();
  }
  LateDriveBus bus_;
};

TEST_P(SurfaceRunTest, WaitsForTheDriveAndTriesIdentifyOnceMore) {
  bus_.FailingIdentifies = GetParam();
  SurfaceRunSettings settings;
  settings.Quiet = true;
  settings.Walk.Batch = 64;
  const int code = RunSurfaceTest(settings);
  // The soft reset's own short pulse aside: no settling second, one before
  // the second IDENTIFY.
  std::vector<uint32_t> longSleeps;
  for (uint32_t ms : sleeps)
    if (ms >= 100) longSleeps.push_back(ms);
  EXPECT_EQ(longSleeps, std::vector<uint32_t>(GetParam() == 0 ? 0 : 1, 1000));
  EXPECT_EQ(bus_.Identifies, GetParam() == 0 ? 1 : 2);
  if (GetParam() < 2) {
    EXPECT_EQ(code, kExitSurfaceClean);
    EXPECT_EQ(LastSurfaceRecord().Tested, 8u);
  } else {
    EXPECT_EQ(code, kExitSurfaceNotRun);
    EXPECT_EQ(LastSurfaceRecord().End, SurfaceEnd::NotStarted);
    EXPECT_EQ(LastSurfaceRecord().NotStartedReason, "Error reading ID Data");
  }
}

INSTANTIATE_TEST_SUITE_P(FailingIdentifies, SurfaceRunTest, testing::Values(0, 1, 2));

// The exit code says what was found; a stopped walk could not finish.
TEST(SurfaceExitCodeTest, FromTheCounts) {
  struct Case {
    bool Finished;
    uint32_t Defective, Repaired;
    int Code;
  };
  for (const Case& c : {Case{true, 0, 0, 0}, Case{true, 3, 3, 21}, Case{true, 3, 2, 22},
                        Case{true, 1, 0, 22}, Case{false, 0, 0, 23}, Case{false, 2, 2, 23}})
    EXPECT_EQ(SurfaceExitCode(c.Finished, c.Defective, c.Repaired), c.Code)
        << c.Finished << " " << c.Defective << " " << c.Repaired;
}

}  // namespace
