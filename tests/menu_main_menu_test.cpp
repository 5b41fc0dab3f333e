/*
 * Runs the main menu on scripted keys and checks the text it leaves on the captured console. A
 * test sets the global Drive state, queues keys that end in ESC, which leaves the menu, calls
 * MainMenu and then inspects the output, Drive and Keyboard. State and keys must be in place
 * before the call, because the menu reads them while it runs. Tests that care about port traffic
 * install a ScriptedBus and look at the writes it recorded.
 */
#include <gtest/gtest.h>

#include <string>

#include "display/keyboard_state.h"
#include "drive/drive_state.h"
#include "menu/menu.h"
#include "support/menu_fixture.h"

namespace {

const std::string kSocketScreenBody =
    " SocketService, Adapter 0, Socket 1\n\n\n\n"
    "{GOTO 15,9}1) Drive Information\n"
    "{GOTO 15,10}2) Display Partitons\n"
    "{GOTO 15,11}3) Surface Test\n"
    "{GOTO 15,12}4) Initialize\n\n\n";

const std::string kPause = "{GOTO 1,24}press any key to go to main menu{EOL}";

class MainMenuTest : public MenuTest {
 protected:
  std::string MenuScreen(const std::string& body) const {
    return "{CLS}" + banner_ + body + "{GOTO 1,24}press ESC to exit";
  }
  // The number of menu screens drawn.
  int Screens() const {
    // A drawn screen closes with the ESC footer, so its occurrences stand for screens. The search
    // resumes one character past each hit, or it would find the same one again.
    int count = 0;
    for (size_t at = console_.Output().find("press ESC to exit"); at != std::string::npos;
         at = console_.Output().find("press ESC to exit", at + 1))
      ++count;
    return count;
  }
};

TEST_F(MainMenuTest, SocketServicesScreenListsTheSlotSwitchWithTwoSockets) {
  Drive.Access = DriveAccess::SocketServices;
  Drive.SocketCount = 2;
  console_.PressKeys("\x1b");
  MainMenu();
  EXPECT_EQ(console_.Output(),
            MenuScreen(kSocketScreenBody + "{GOTO 15,15}5) Select Alternate Slot\n"));
  EXPECT_EQ(Keyboard.LastKey, 27);
}

TEST_F(MainMenuTest, SocketServicesScreenWithOneSocketHasNoFifthOption) {
  Drive.Access = DriveAccess::SocketServices;
  Drive.SocketCount = 1;
  Drive.Adapter = 3;
  Drive.Socket = 7;
  console_.PressKeys("\x1b");
  MainMenu();
  // Adapter 3 and Socket 7 differ from the shared body, so the header has to come from Drive. The
  // text replaced is exactly 19 characters long.
  std::string body = kSocketScreenBody;
  body.replace(body.find("Adapter 0, Socket 1"), 19, "Adapter 3, Socket 7");
  EXPECT_EQ(console_.Output(), MenuScreen(body));
}

TEST_F(MainMenuTest, DirectAccessScreenShowsBaseAndDriveAndStartsOptionsOnRow8) {
  Drive.Access = DriveAccess::Ports;
  Drive.IoBase = 0x1F0;
  console_.PressKeys("\x1b");
  MainMenu();
  // The header ends in three newlines instead of the socket screen's four, and the options sit one
  // row higher: 8 to 11, with the fifth on 14 instead of 15.
  EXPECT_EQ(console_.Output(), MenuScreen(" Standard IDE, Base Adress 01F0h, MASTER\n\n\n"
                                          "{GOTO 15,8}1) Drive Information\n"
                                          "{GOTO 15,9}2) Display Partitons\n"
                                          "{GOTO 15,10}3) Surface Test\n"
                                          "{GOTO 15,11}4) Initialize\n\n\n"
                                          "{GOTO 15,14}5) Select Alternate Harddisk\n"));
}

TEST_F(MainMenuTest, DirectAccessShowsSlaveAndBaseInUpperCaseHex) {
  Drive.Access = DriveAccess::Ports;
  Drive.IoBase = 0x17A;
  Drive.DriveNumber = 1;
  console_.PressKeys("\x1b");
  MainMenu();
  EXPECT_NE(console_.Output().find(" Standard IDE, Base Adress 017Ah, SLAVE\n"), std::string::npos);
}

// One run of '5' presses. With {3, 1, 3, 1} the socket goes 1, 2, 3 and back to 1, as sockets
// count from 1.
struct SocketStepCase {
  uint8_t socketCount;
  uint8_t startSocket;
  int presses;
  uint8_t endSocket;
};

class SocketSwitchTest : public MainMenuTest, public testing::WithParamInterface<SocketStepCase> {};

TEST_P(SocketSwitchTest, KeyFiveStepsTheSocketAndWrapsToOneWithoutPausing) {
  const SocketStepCase& c = GetParam();
  Drive.Access = DriveAccess::SocketServices;
  Drive.SocketCount = c.socketCount;
  Drive.Socket = c.startSocket;
  console_.PressKeys(std::string(c.presses, '5') + "\x1b");
  MainMenu();
  EXPECT_EQ(Drive.Socket, c.endSocket);
  // One screen is drawn on entry and one after each '5'; the closing ESC draws none.
  EXPECT_EQ(Screens(), c.presses + 1);
  EXPECT_EQ(console_.Output().find("press any key"), std::string::npos);
}

// A count of 0 or 1 leads to socket 1 from any start used here, even 5. The last row goes 254,
// 255, 1 and so covers the top of the uint8_t range, where a plain increment would give 0.
INSTANTIATE_TEST_SUITE_P(Sockets, SocketSwitchTest,
                         testing::Values(SocketStepCase{3, 1, 1, 2}, SocketStepCase{3, 1, 2, 3},
                                         SocketStepCase{3, 1, 3, 1}, SocketStepCase{2, 2, 1, 1},
                                         SocketStepCase{1, 1, 1, 1}, SocketStepCase{0, 1, 1, 1},
                                         SocketStepCase{0, 5, 1, 1},
                                         SocketStepCase{255, 254, 2, 1}));

TEST_F(MainMenuTest, KeyFiveInDirectAccessTogglesTheDriveAndSelectsItAtOnce) {
  ScriptedBus bus;
  SetPortBus(&bus);
  UseDirectAccess();
  console_.PressKeys("55\x1b");
  MainMenu();
  // Stops the test here on a wrong count, since the next lines index both writes.
  ASSERT_EQ(bus.Writes.size(), 2u);
  // Port 0x1F6 is the ATA drive/head register, where bit 4 selects the slave: the first '5' sends
  // 0xB0 for the slave, the second 0xA0 for the master.
  EXPECT_EQ(bus.Writes[0], std::make_pair(uint16_t{0x1F6}, uint8_t{0xB0}));
  EXPECT_EQ(bus.Writes[1], std::make_pair(uint16_t{0x1F6}, uint8_t{0xA0}));
  EXPECT_EQ(Drive.DriveNumber, 0);
  EXPECT_NE(console_.Output().find("Base Adress 01F0h, SLAVE"), std::string::npos);
}

TEST_F(MainMenuTest, SocketSwitchWritesNothingToTheDrive) {
  ScriptedBus bus;
  SetPortBus(&bus);
  Drive.Access = DriveAccess::SocketServices;
  Drive.SocketCount = 2;
  console_.PressKeys("5\x1b");
  MainMenu();
  EXPECT_TRUE(bus.Writes.empty());
  EXPECT_EQ(Drive.Socket, 2);
}

struct PauseCase {
  const char* name;
  // A std::string, because a script may hold a zero byte; such scripts are built with an explicit
  // length.
  std::string keys;
  int screens;
  int pauses;
};

class MenuPauseTest : public MainMenuTest, public testing::WithParamInterface<PauseCase> {};

TEST_P(MenuPauseTest, UnlistedKeysPauseAndEscAtThePauseIsDiscarded) {
  const PauseCase& c = GetParam();
  Drive.Access = DriveAccess::SocketServices;
  Drive.SocketCount = 2;
  console_.PressKeys(c.keys);
  MainMenu();
  EXPECT_EQ(Screens(), c.screens);
  int pauses = 0;
  for (size_t at = console_.Output().find(kPause); at != std::string::npos;
       at = console_.Output().find(kPause, at + 1))
    ++pauses;
  EXPECT_EQ(pauses, c.pauses);
  EXPECT_EQ(Keyboard.LastKey, 27);
  // An empty queue proves that the pauses took exactly the keys meant for them.
  EXPECT_FALSE(console_.KeysLeft());
}

// In "several", 'a' pauses and 'b' answers, '5' redraws without a pause, 'c' pauses and the first
// ESC answers, then the second ESC exits: four screens, two pauses. The names become test name
// suffixes, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuPauseTest,
    testing::Values(PauseCase{"letter", "xq\x1b", 2, 1}, PauseCase{"enter", "\r \x1b", 2, 1},
                    PauseCase{"esc_at_pause", "x\x1b\x1b", 2, 1},
                    // The extended key's second code answers the pause.
                    PauseCase{"extended_key", std::string("\0H\x1b", 3), 2, 1},
                    // An extended key at the pause is taken whole.
                    PauseCase{"extended_at_pause", std::string("x\0\x1b\x1b", 4), 2, 1},
                    PauseCase{"several", "ab5c\x1b\x1b", 4, 2}),
    [](const testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

}  // namespace
