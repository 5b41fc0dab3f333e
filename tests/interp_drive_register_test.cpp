#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "interp/interp_state.h"
#include "support/drivecmds_fixture.h"

namespace {

using RegisterCommandTest = LoggedDriveCommandTest;

TEST_F(RegisterCommandTest, InpRepeatsByLoopCountAlsoInScripts) {
  bus_.Bytes[0x1F7] = 0x50;
  Run("loop 3");
  Interp.ScriptActive = true;
  Drive.LastResult = 0x1234;  // no stop condition and LastResult left alone
  Run("inp 7");
  EXPECT_EQ(console_.Output(), "50\n50\n50\n");
  EXPECT_EQ(bus_.Accesses, (std::vector<std::string>{"in 1F7", "in 1F7", "in 1F7"}));
  EXPECT_EQ(Interp.LoopCount, 1);
  EXPECT_EQ(Drive.LastResult, 0x1234);
}

TEST_F(RegisterCommandTest, InpTakesTheLowByteOfTheRegister) {
  bus_.Bytes[0x1F0 + 0x20] = 0xAB;
  Run("inp 288");
  EXPECT_EQ(console_.Output(), "AB\n");
  EXPECT_EQ(bus_.Accesses, std::vector<std::string>{"in 210"});
}

TEST_F(RegisterCommandTest, OutpWritesAndEchoesTheValue) {
  Run("outp 6 $B0");
  EXPECT_EQ(console_.Output(), "B0\n");
  EXPECT_EQ(bus_.Accesses, std::vector<std::string>{"out 1F6=B0"});
}

TEST_F(RegisterCommandTest, LoopZeroRunsNoOutp) {
  Run("loop 0");
  Run("outp 7 $EC");
  EXPECT_TRUE(bus_.Accesses.empty());
  EXPECT_EQ(Interp.LoopCount, 1);
}

TEST_F(RegisterCommandTest, DinReadsWordsIntoTheBufferStart) {
  Drive.TransferBuffer[4] = 0xEE;
  Run("loop 5");
  Run("din 5");  // odd count: two words
  EXPECT_EQ(bus_.Accesses, (std::vector<std::string>{"inw 1F0", "inw 1F0"}));
  EXPECT_EQ(Drive.TransferBuffer[0], 0x00);
  EXPECT_EQ(Drive.TransferBuffer[1], 0x01);
  EXPECT_EQ(Drive.TransferBuffer[2], 0x01);
  EXPECT_EQ(Drive.TransferBuffer[3], 0x02);
  EXPECT_EQ(Drive.TransferBuffer[4], 0xEE);
  EXPECT_EQ(Interp.LoopCount, 1);
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(RegisterCommandTest, DoutWritesWordsLowByteFirst) {
  Drive.TransferBuffer[0] = 0x34;
  Drive.TransferBuffer[1] = 0x12;
  Drive.TransferBuffer[2] = 0x78;
  Drive.TransferBuffer[3] = 0x56;
  Run("dout 4");
  EXPECT_EQ(bus_.Accesses, (std::vector<std::string>{"outw 1F0=1234", "outw 1F0=5678"}));
}

TEST_F(RegisterCommandTest, DataCountsUpToTheWholeBuffer) {
  Run("din 32768");
  EXPECT_EQ(bus_.Accesses.size(), 16384u);
  bus_.Accesses.clear();
  Run("dout 32768");
  EXPECT_EQ(bus_.Accesses.size(), 16384u);
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(RegisterCommandTest, DataCountsBeyondTheBufferAreRefused) {
  for (const char* line : {"din 32769", "dout 32770", "din $FFFF"}) {
    Run("loop 4");
    console_.ClearOutput();
    Run(line);
    EXPECT_EQ(console_.Output(), " Invalid Parameter to command \n") << line;
    EXPECT_EQ(Interp.LoopCount, 1) << line;
  }
  EXPECT_TRUE(bus_.Accesses.empty());
}

TEST_F(RegisterCommandTest, DtfShowsTheRegisters) {
  bus_.Bytes[0x1F7] = 0x50;
  bus_.Bytes[0x1F5] = 0x12;
  bus_.Bytes[0x1F4] = 0x34;
  Interp.ScriptActive = true;
  Run("dtf");
  EXPECT_EQ(console_.Output(),
            "Error      : 00000000\nCount      : 00\nSector     : 00\nCylinder   : 1234\n"
            "Drv/Head   : 00000000\nStatus     : 01010000\nAlt Status : 00000000\n");
}

}  // namespace

namespace {

using LockCommandTest = RegisterCommandTest;

TEST_F(LockCommandTest, LockSendsTheConfiguredPatternToDriveZero) {
  const uint8_t pattern[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  std::copy(pattern, pattern + 5, Drive.LockPattern);
  Drive.DriveNumber = 1;
  Drive.LastResult = 0x55;
  Run("lock 1");
  EXPECT_EQ(bus_.Accesses,
            (std::vector<std::string>{"out 1F1=12", "out 1F2=34", "out 1F3=56", "out 1F4=78",
                                      "out 1F5=9A", "out 1F6=A0", "out 1F7=89"}));
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(LockCommandTest, AnyOtherFlagSendsZeros) {
  for (const char* line : {"lock 0", "lock 2", "lock", "lock 257"}) {
    bus_.Accesses.clear();
    Run(line);
    ASSERT_EQ(bus_.Accesses.size(), 7u) << line;
    bool pattern = std::string(line) == "lock 257";  // low byte 1
    EXPECT_EQ(bus_.Accesses[0], pattern ? "out 1F1=55" : "out 1F1=0") << line;
  }
}

}  // namespace
