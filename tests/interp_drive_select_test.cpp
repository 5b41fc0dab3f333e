#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "interp/interp_state.h"
#include "interp/report.h"
#include "support/drivecmds_fixture.h"

namespace {

using SelectTest = LoggedDriveCommandTest;

const std::string kInvalid = " Invalid Parameter to command \n";

TEST_F(SelectTest, ShowsCurrentValuesAlsoInScripts) {
  Interp.ScriptActive = true;
  Run("drive");
  Run("base");
  Run("adapter");
  Run("socket");
  EXPECT_EQ(
      console_.Output(),
      "Current drive is 0\nCurrent base is 01F0\nCurrent Adapter is 0\nCurrent Socket is 1\n");
  EXPECT_TRUE(bus_.Accesses.empty());
}

TEST_F(SelectTest, DriveSelectsAtOnce) {
  Run("drive 1");
  EXPECT_EQ(Drive.DriveNumber, 1);
  EXPECT_EQ(bus_.Accesses, std::vector<std::string>{"out 1F6=B0"});
  EXPECT_EQ(console_.Output(), "");
}

struct RejectCase {
  const char* line;
  const char* shown;  // the command that shows the field afterwards
  const char* value;  // what it shows
  bool rejected;
};

class SelectionValueTest : public SelectTest, public testing::WithParamInterface<RejectCase> {};

TEST_P(SelectionValueTest, AcceptsItsSetOrFallsBack) {
  Drive.DriveNumber = 1;
  Drive.Adapter = 1;
  Drive.Socket = 2;
  Run(GetParam().line);
  EXPECT_EQ(console_.Output(), GetParam().rejected ? kInvalid : "");
  console_.ClearOutput();
  Run(GetParam().shown);
  EXPECT_EQ(console_.Output(), std::string(GetParam().value) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Select, SelectionValueTest,
    testing::Values(RejectCase{"drive 2", "drive", "Current drive is 0", true},
                    RejectCase{"drive x", "drive", "Current drive is 0", false},
                    RejectCase{"drive 257", "drive", "Current drive is 1", false},  // low 8 bits
                    RejectCase{"drive -1", "drive", "Current drive is 0", true},
                    RejectCase{"adapter 1", "adapter", "Current Adapter is 1", false},
                    RejectCase{"adapter 2", "adapter", "Current Adapter is 0", true},
                    RejectCase{"socket 3", "socket", "Current Socket is 1", true},
                    RejectCase{"socket 0", "socket", "Current Socket is 1", true},
                    RejectCase{"socket 1", "socket", "Current Socket is 1", false},
                    RejectCase{"base $170", "base", "Current base is 0170", false},
                    RejectCase{"base 170", "base", "Current base is 00AA", false},
                    RejectCase{"base $12345", "base", "Current base is 2345", false},
                    RejectCase{"base zz", "base", "Current base is 0000", false}));

TEST_F(SelectTest, RejectedDriveWritesTheFallbackSelection) {
  Drive.DriveNumber = 1;
  Run("drive 2");
  EXPECT_EQ(bus_.Accesses, std::vector<std::string>{"out 1F6=A0"});
}

TEST_F(SelectTest, BaseAppliesAtTheNextAccess) {
  Run("base $170");
  Run("drive 1");
  EXPECT_EQ(bus_.Accesses, std::vector<std::string>{"out 176=B0"});
}

TEST_F(SelectTest, SelectionKeepsLoopCount) {
  Run("loop 3");
  Run("drive 1");
  Run("base $1F0");
  Run("socket 2");
  EXPECT_EQ(Interp.LoopCount, 3);
}

struct LoopCase {
  const char* line;
  int32_t count;
  bool rejected;
};

class LoopCountTest : public DriveCommandTest, public testing::WithParamInterface<LoopCase> {};

TEST_P(LoopCountTest, SetsTheCount) {
  Interp.LoopCount = 7;
  Run(GetParam().line);
  EXPECT_EQ(Interp.LoopCount, GetParam().count);
  EXPECT_EQ(console_.Output(), GetParam().rejected ? kInvalid : "");
}

INSTANTIATE_TEST_SUITE_P(Loop, LoopCountTest,
                         testing::Values(LoopCase{"loop 3", 3, false}, LoopCase{"loop 0", 0, false},
                                         LoopCase{"loop -5", -5, false},
                                         LoopCase{"loop $10", 16, false},
                                         LoopCase{"loop x", 1, true},
                                         LoopCase{"loop 2147483648", 1, true},
                                         LoopCase{"loop 12x", 1, true}));

TEST_F(DriveCommandTest, LoopShowsItsCountWithoutLineEndOutsideScripts) {
  Interp.LoopCount = -1;
  Run("loop");
  EXPECT_EQ(console_.Output(), "Loop Count is -1");
  console_.ClearOutput();
  Interp.ScriptActive = true;
  Run("loop");
  EXPECT_EQ(console_.Output(), "");
  // The last line of a script runs after the loop closed the file.
  Interp.ScriptActive = false;
  Interp.LineFromScript = true;
  Run("loop");
  EXPECT_EQ(console_.Output(), "");
}

struct ReportCase {
  uint16_t result;
  const char* text;
};

class ReportTest : public DriveCommandTest, public testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, PrintsAtMostOneLine) {
  ReportDriveResult(GetParam().result);
  EXPECT_EQ(console_.Output(), GetParam().text);
  console_.ClearOutput();
  Interp.ScriptActive = true;
  ReportDriveResult(GetParam().result);
  EXPECT_EQ(console_.Output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Report, ReportTest,
    testing::Values(ReportCase{0x0000, ""}, ReportCase{0x8000, ""}, ReportCase{0xFFFF, "Timeout\n"},
                    ReportCase{0x00FF, "Timeout\n"}, ReportCase{0x0010, "ATA Error 10\n"},
                    ReportCase{0x0104, "ATA Error 04\n"}, ReportCase{0x0100, "ATA Error 00\n"},
                    ReportCase{0x8065, "ATA Error 65\n"}, ReportCase{0x0002, "ATA Error 02\n"},
                    ReportCase{0x00AB, "ATA Error AB\n"}));

TEST_F(DriveCommandTest, ProgressLineShowsTheAddress) {
  Drive.Cylinder = 65535;
  Drive.Head = 1;
  Drive.Sector = 32;
  ShowProgressLine("Reading ");
  ShowProgressLine("Formatting ", false);
  EXPECT_EQ(console_.Output(), "Reading 65535 1 32{EOL}\rFormatting 65535 1{EOL}\r");
}

}  // namespace
