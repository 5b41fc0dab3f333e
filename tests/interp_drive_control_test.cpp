#include <gtest/gtest.h>

#include <string>

#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "support/drivecmds_fixture.h"

namespace {

using ControlTest = EmulatedDriveTest;

const std::string kInvalid = " Invalid Parameter to command \n";

TEST_F(ControlTest, IdentifyLoadsTheGeometryAndShowsTheDrive) {
  StartDrive();
  Drive.MaxHead = 9;
  Run("id");
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_EQ(Drive.MaxCylinder, kCylinders);
  EXPECT_EQ(Drive.MaxHead, kHeads);
  EXPECT_EQ(Drive.MaxSector, kSectors);
  const std::string hyphens61(61, '-');
  EXPECT_EQ(console_.Output(), "Drive Information \n" + std::string(62, '-') +
                                   "\n"
                                   "MODELL            : VELTRANIX TEST CARD\n"
                                   "FIRMWARE_REVISION : EMU 1.00\n"
                                   "SERIAL_NUMBER     : VTX0001\n"
                                   "BAR_CODE_SERIAL   : BCVTX0001\n"
                                   "\n"
                                   "Drive Parameters        Standard         Translation \n" +
                                   hyphens61 +
                                   "\n"
                                   "Cylinder (remov)  :            0                  4\n"
                                   "Cylinder (fixed)  :            4                  4\n"
                                   "Heads             :            2                  2\n"
                                   "Sectors           :           32                 32\n"
                                   "Total Capacity    :          256                256\n"
                                   "\n"
                                   "Drive Options\n" +
                                   hyphens61 +
                                   "\n"
                                   "BUFFER            : 1K dual port, multi sector\n"
                                   "ECC Bytes         : 4\n"
                                   "Doubleword I/O    : not supported\n"
                                   "Multiple R/W Count: 16 Sectors\n"
                                   "DMA DTCT Mode     : not supported\n"
                                   "PIO DTCT Mode     : 2\n");
}

TEST_F(ControlTest, IdentifyInAScriptShowsNothing) {
  StartDrive();
  Interp.ScriptActive = true;
  Run("id");
  EXPECT_EQ(console_.Output(), "");
  EXPECT_EQ(Drive.MaxCylinder, kCylinders);
}

TEST_F(ControlTest, IdentifyAfterInitShowsTheNewTranslation) {
  StartDrive();
  Run("init 8 1 32");
  ASSERT_EQ(Drive.LastResult, 0);
  Run("id");
  EXPECT_NE(console_.Output().find("Heads             :            2                  1\n"),
            std::string::npos);
  EXPECT_EQ(Drive.MaxHead, kHeads);  // id takes the standard geometry again
}

TEST_F(ControlTest, SenseAfterATimeoutShowsFF) {
  StartDrive("busy 20000 03\n");
  Run("sense");
  EXPECT_EQ(console_.Output(), "Extended Error FF\n");
  EXPECT_EQ(Drive.LastResult, 0xFFFF);
}

TEST_F(ControlTest, DiagnosticsTimeoutLeavesTheLineOpen) {
  StartDrive("busy 30000 90\n");
  Run("diag");
  EXPECT_EQ(console_.Output(), "Diagnostics Drive 0 -> ");
  EXPECT_EQ(Drive.LastResult, 0xFFFF);
}

TEST_F(ControlTest, IdentifyOfAnAbsentDriveTimesOutAndZeroesTheGeometry) {
  StartDrive();
  Drive.TimeoutCount = 3;
  Run("drive 1");
  Run("id");
  EXPECT_EQ(console_.Output(), "Timeout\n");
  EXPECT_EQ(Drive.LastResult, 0xFFFF);
  EXPECT_EQ(Drive.MaxCylinder, 0);
  EXPECT_EQ(Drive.MaxHead, 0);
  EXPECT_EQ(Drive.MaxSector, 0);
}

TEST_F(ControlTest, DiagnosticsOfAGoodDrive) {
  StartDrive();
  Interp.ScriptActive = true;  // diag prints in scripts too
  Run("diag");
  EXPECT_EQ(console_.Output(), "Diagnostics Drive 0 ->  no error \n");
  EXPECT_EQ(Drive.LastResult, 1);
}

struct DiagnosticCase {
  const char* code;
  const char* line;
};

class DiagnosticCodeTest : public EmulatedDriveTest,
                           public testing::WithParamInterface<DiagnosticCase> {};

// The text follows the low 7 bits of the code.
TEST_P(DiagnosticCodeTest, CompletesTheLine) {
  StartDrive(std::string("diagnostic ") + GetParam().code + "\n");
  Run("diag");
  EXPECT_EQ(console_.Output(), std::string("Diagnostics Drive 0 -> ") + GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Control, DiagnosticCodeTest,
                         testing::Values(DiagnosticCase{"02", " Formatter device error\n"},
                                         DiagnosticCase{"03", " Sector buffer fault\n"},
                                         DiagnosticCase{"04", " Ecc Circuit fault\n"},
                                         DiagnosticCase{"05", " Microprocessor fault\n"},
                                         DiagnosticCase{"06", " Voltage out of tolerance\n"},
                                         DiagnosticCase{"07", ""}, DiagnosticCase{"00", ""}));

// Bit 7 of the code says drive 1 failed; the low 7 bits are drive 0's code.
INSTANTIATE_TEST_SUITE_P(DriveOneFailed, DiagnosticCodeTest,
                         testing::Values(DiagnosticCase{"81", " Drive 0 passed, Drive 1 failed\n"},
                                         DiagnosticCase{"83",
                                                        " Sector buffer fault, Drive 1 failed\n"},
                                         DiagnosticCase{"80", " Drive 1 failed\n"},
                                         DiagnosticCase{"FF", " Drive 1 failed\n"}));

TEST_F(ControlTest, DiagnosticsAbortedByTheDriveLeavesTheLineOpen) {
  StartDrive("abort 90\n");
  Run("diag");
  EXPECT_EQ(console_.Output(), "Diagnostics Drive 0 -> ");
  EXPECT_EQ(Drive.LastResult, 0xFFFF);
}

TEST_F(ControlTest, SenseShowsTheExtendedError) {
  StartDrive();
  Run("sense");
  EXPECT_EQ(console_.Output(), "Extended Error 00\n");
  EXPECT_EQ(Drive.LastResult, 0);
  console_.ClearOutput();
  Interp.ScriptActive = true;
  Run("sense");
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(ControlTest, WearLevelOfAGoodDrive) {
  StartDrive();
  Run("wear 4");
  EXPECT_NE(Drive.LastResult, 0x55AA);
  EXPECT_EQ(console_.Output(),
            std::to_string(Drive.LastResult) + "\nWear leveling performed successfully\n");
}

TEST_F(ControlTest, WearLevelOfAnAbsentDriveIsNotPerformed) {
  StartDrive();
  Run("drive 1");
  Run("wear");
  EXPECT_EQ(console_.Output(), "21930\nWear leveling not performed\n");
  EXPECT_EQ(Drive.LastResult, 0x55AA);
}

struct RefusedCase {
  const char* line;
};

class ControlRefusedTest : public EmulatedDriveTest,
                           public testing::WithParamInterface<RefusedCase> {};

TEST_P(ControlRefusedTest, SetsInvalidParameterAndSendsNothing) {
  StartDrive();
  Drive.LastResult = 0x1234;
  Run(GetParam().line);
  EXPECT_EQ(console_.Output(), kInvalid);
  EXPECT_EQ(Drive.LastResult, 0x1234);
}

INSTANTIATE_TEST_SUITE_P(Control, ControlRefusedTest,
                         testing::Values(RefusedCase{"wear 3"}, RefusedCase{"wear 16"},
                                         RefusedCase{"sp 3"}, RefusedCase{"sp x"},
                                         RefusedCase{"sp"}, RefusedCase{"init 100 0 32"},
                                         RefusedCase{"init 0 2 32"}, RefusedCase{"init 100 2 0"},
                                         RefusedCase{"init 100 256 32"}));

TEST_F(ControlTest, InitSetsTheGeometryOnSuccess) {
  StartDrive();
  Run("init 100 1 32");
  EXPECT_EQ(console_.Output(), "");
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_EQ(Drive.MaxHead, 1);
  EXPECT_EQ(Drive.MaxSector, 32);
  EXPECT_EQ(Drive.MaxCylinder, 0);
}

TEST_F(ControlTest, SetMultipleAndPorOption) {
  StartDrive();
  Run("sm 8");
  EXPECT_EQ(Drive.MultipleCount, 8);
  Run("sp 258");  // low byte: mode 2
  EXPECT_EQ(console_.Output(), "");
}

// lock 1 sends --lock-pattern; a drive with another lock-key refuses it and
// keeps taking writes until the pattern is its key.
TEST_F(ControlTest, LockTakesOnlyWhenThePatternIsTheDrivesKey) {
  lockKey_ = {0x01, 0x23, 0x45, 0x67, 0x89};
  StartDrive();
  Run("lock 1");
  Run("write 0 0 1 1");
  EXPECT_EQ(Drive.LastResult, 0) << "the default pattern did not lock the drive";
  const uint8_t key[5] = {0x01, 0x23, 0x45, 0x67, 0x89};
  std::copy(key, key + 5, Drive.LockPattern);
  Run("lock 1");
  Run("write 0 0 1 1");
  EXPECT_EQ(Drive.LastResult, 0x04);
  EXPECT_EQ(console_.Output(), "Writing 0 0 1{EOL}\r\nWriting 0 0 1{EOL}\r\nATA Error 04\n");
}

TEST_F(ControlTest, LockAndResetPrintNothing) {
  StartDrive();
  Run("lock 1");
  EXPECT_EQ(Drive.LastResult, 0);
  Run("reset");
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_EQ(console_.Output(), "");
}

}  // namespace
