/*
 * Drives the tool's control commands as typed lines against an emulated drive and checks the two
 * things they leave behind: console text and the fields of `Tool`. Each test calls `StartDrive`
 * first, then `Run` for each line, and state such as the selected drive carries over from one line
 * to the next. `LastResult` holds the outcome of a command, and `ScriptActive` silences the output
 * without skipping the work.
 */
#include <gtest/gtest.h>

#include <string>

#include "drivecmds_fixture.h"

namespace {

using ControlTest = EmulatedDriveTest;

const std::string kInvalid = " Invalid Parameter to command \n";

TEST_F(ControlTest, IdentifyLoadsTheGeometryAndShowsTheDrive) {
  StartDrive();
  // A stale value that differs from the drive's, so the check below proves that `id` overwrites
  // it.
  Tool.MaxHead = 9;
  Run("id");
  EXPECT_EQ(Tool.LastResult, 0);
  EXPECT_EQ(Tool.MaxCylinder, kCylinders);
  EXPECT_EQ(Tool.MaxHead, kHeads);
  EXPECT_EQ(Tool.MaxSector, kSectors);
  const std::string& out = console_.Output();
  EXPECT_EQ(out.substr(0, 19), "Drive Information \n");
  EXPECT_NE(out.find("MODELL            : VELTRANIX TEST CARD\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SERIAL_NUMBER     : VTX0001\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Cylinder (fixed)  :            4                  4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Total Capacity    :          256                256\n"), std::string::npos) << out;
}

TEST_F(ControlTest, IdentifyInAScriptShowsNothing) {
  StartDrive();
  Tool.ScriptActive = true;
  Run("id");
  EXPECT_EQ(console_.Output(), "");
  EXPECT_EQ(Tool.MaxCylinder, kCylinders);
}

TEST_F(ControlTest, IdentifyOfAnAbsentDriveTimesOutAndZeroesTheGeometry) {
  StartDrive();
  // A short count lets the wait for the absent drive 1 run out quickly.
  Tool.TimeoutCount = 3;
  Run("drive 1");
  Run("id");
  EXPECT_EQ(console_.Output(), "Timeout\n");
  EXPECT_EQ(Tool.LastResult, 0xFFFF);
  EXPECT_EQ(Tool.MaxCylinder, 0);
  EXPECT_EQ(Tool.MaxHead, 0);
  EXPECT_EQ(Tool.MaxSector, 0);
}

TEST_F(ControlTest, DiagnosticsOfAGoodDrive) {
  StartDrive();
  Run("diag");
  EXPECT_EQ(console_.Output(), "Diagnostics Drive 0 ->  no error \n");
  // The diagnostic code for a good drive is 1, so here 0 is not the success value.
  EXPECT_EQ(Tool.LastResult, 1);
}

TEST_F(ControlTest, SenseShowsTheExtendedError) {
  StartDrive();
  Run("sense");
  EXPECT_EQ(console_.Output(), "Extended Error " + std::string(Tool.LastResult == 0 ? "00" : "") + "\n");
  // Console output accumulates, so the first run's text must go before the check for silence.
  console_.ClearOutput();
  Tool.ScriptActive = true;
  Run("sense");
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(ControlTest, WearLevelOfAGoodDrive) {
  StartDrive();
  Run("wear 4");
  EXPECT_NE(Tool.LastResult, 0x55AA);
  EXPECT_EQ(console_.Output(), std::to_string(Tool.LastResult) + "\nWear leveling performed successfully\n");
}

TEST_F(ControlTest, WearLevelOfAnAbsentDriveIsNotPerformed) {
  StartDrive();
  Run("drive 1");
  Run("wear");
  // 21930 is 55AAh in decimal, the result that stands for wear leveling not performed.
  EXPECT_EQ(console_.Output(), "21930\nWear leveling not performed\n");
  EXPECT_EQ(Tool.LastResult, 0x55AA);
}

struct RefusedCase {
  const char* line;
};

class ControlRefusedTest : public EmulatedDriveTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(ControlRefusedTest, SetsInvalidParameterAndSendsNothing) {
  StartDrive();
  // An arbitrary marker: a refused line must leave the previous result alone.
  Tool.LastResult = 0x1234;
  Run(GetParam().line);
  EXPECT_EQ(console_.Output(), kInvalid);
  EXPECT_EQ(Tool.LastResult, 0x1234);
}

// The init rows each break one limit: a zero cylinder, head or sector count, or 256 heads, one
// more than a byte can hold.
INSTANTIATE_TEST_SUITE_P(Control, ControlRefusedTest,
                         testing::Values(RefusedCase{"wear 3"}, RefusedCase{"wear 16"}, RefusedCase{"sp 3"},
                                         RefusedCase{"sp x"}, RefusedCase{"sp"}, RefusedCase{"init 100 0 32"},
                                         RefusedCase{"init 0 2 32"}, RefusedCase{"init 100 2 0"},
                                         RefusedCase{"init 100 256 32"}));

TEST_F(ControlTest, InitSetsTheGeometryOnSuccess) {
  StartDrive();
  Run("init 100 1 32");
  EXPECT_EQ(console_.Output(), "");
  EXPECT_EQ(Tool.LastResult, 0);
  EXPECT_EQ(Tool.MaxHead, 1);
  EXPECT_EQ(Tool.MaxSector, 32);
  // Only the heads and sectors are taken over; the 100 cylinders of the command do not appear
  // here.
  EXPECT_EQ(Tool.MaxCylinder, 0);
}

TEST_F(ControlTest, SetMultipleAndPorOption) {
  StartDrive();
  Run("sm 8");
  EXPECT_EQ(Tool.MultipleCount, 8);
  // 258 is 102h, so it passes as 2, whereas `sp 3` is refused.
  Run("sp 258");  // low byte: mode 2
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(ControlTest, LockAndResetPrintNothing) {
  StartDrive();
  Run("lock 1");
  EXPECT_EQ(Tool.LastResult, 0);
  Run("reset");
  EXPECT_EQ(Tool.LastResult, 0);
  EXPECT_EQ(console_.Output(), "");
}

}  // namespace
