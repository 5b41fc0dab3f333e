#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/keyboard_state.h"
#include "drive/drive_state.h"
#include "interp/command_loop.h"
#include "interp/interp_state.h"
#include "support/menu_fixture.h"

namespace {

class MenueCommandTest : public MenuTest {
 protected:
  void Run(const std::string& line) {
    Interp.CommandLine = line;
    RunCommandLine();
  }
};

TEST_F(MenueCommandTest, OpensTheMenuAndReturnsToTheInterpreterAtEsc) {
  Drive.Access = DriveAccess::SocketServices;
  Drive.SocketCount = 2;
  console_.PressKeys("5\x1b");
  Run("menue");
  EXPECT_EQ(Drive.Socket, 2);  // what the menu changed stays changed
  EXPECT_EQ(Keyboard.LastKey, 27);
  EXPECT_EQ(Interp.CommandStatus, 0);
  EXPECT_NE(console_.Output().find("5) Select Alternate Slot"), std::string::npos);
  EXPECT_EQ(console_.Output().find("Invalid Parameter"), std::string::npos);
}

TEST_F(MenueCommandTest, InterruptedSurfaceTestLeavesNoRepeatCountBehind) {
  ScriptedBus bus;
  bus.SetGeometry(4, 2, 8);
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("3n");
  console_.PressKeysAtPoll(3, "\x1b");
  Run("menue");
  ASSERT_NE(console_.Output().find(" Total Sectors tested    : 3{EOL}\n"), std::string::npos);
  EXPECT_EQ(Interp.LoopCount, 1);
  EXPECT_EQ(Drive.TotalSectors, 64u);
}

TEST_F(MenueCommandTest, CompletedSurfaceTestLeavesNoZeroRepeatCountBehind) {
  ScriptedBus bus;
  bus.SetGeometry(1, 2, 2);
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("3n");
  console_.PressKeysAtPoll(1000, "x\x1b");
  Run("menue");
  ASSERT_NE(console_.Output().find(" Total Sectors tested    : 4{EOL}\n"), std::string::npos);
  EXPECT_EQ(Interp.LoopCount, 1);
}

// Initialization from the interpreter after lba 1 writes its record at
// 0/0/1, not at the interpreter's LBA, which waits for its return.
TEST_F(MenueCommandTest, MenuAddressesByChsWhateverTheInterpretersAddressing) {
  InsertCard("320/2/32");
  Run("lba 1");
  Drive.Lba = 5000;
  console_.PressKeys("4yx\x1b");
  Run("menue");
  EXPECT_EQ(ImageSector("card.img", 0)[510], 0x55);
  EXPECT_EQ(ImageSector("card.img", 0)[511], 0xAA);
  EXPECT_EQ(ImageSector("card.img", 5000), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(Drive.LbaMode, 1);
}

// Only a surface test's walk uses the loop count: a menu of other keys, or a
// test that found no drive, leaves it for the next repeatable command.
TEST_F(MenueCommandTest, MenuWithoutASurfaceWalkKeepsTheLoopCount) {
  ScriptedBus bus;
  bus.SetGeometry(4, 2, 8);
  SetPortBus(&bus);
  UseDirectAccess();
  for (const char* keys : {"\x1b", "1x5\x1b"}) {
    Interp.LoopCount = 5;
    console_.PressKeys(keys);
    Run("menue");
    EXPECT_EQ(Interp.LoopCount, 5) << keys;
  }
}
}  // namespace
