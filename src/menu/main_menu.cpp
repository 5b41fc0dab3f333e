/*
 * Runs the full-screen menu: it draws the options, reads a key, carries out the choice and pauses,
 * over and over until ESC. Keyboard.LastKey carries the choice from MainMenu to RunMenuKey and is
 * looked at again afterwards. The actions work on the shared Drive state, overwriting its address
 * fields and transfer buffer and leaving their outcome in Drive.LastResult.
 */
#include <span>
#include <string>

#include "display/banner.h"
#include "display/format.h"
#include "display/health_report.h"
#include "display/keyboard_state.h"
#include "display/screens.h"
#include "drive/control.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/smart_health.h"
#include "drive/transfers.h"
#include "menu/menu.h"
#include "menu/menu_keys.h"
#include "platform/terminal/console.h"

namespace {
constexpr int kOptionColumn = 15;
constexpr int kPromptRow = 24;

void WriteOption(const char* text) {
  GotoXY(kOptionColumn, CursorRow());
  ConsoleWriteLine(text);
}

void ShowMenuScreen() {
  ClearScreen();
  ShowBanner();
  const DriveReach reach = DescribeDriveReach();
  ConsoleWriteLine(reach.MenuLine);
  if (reach.MenuLineGap) ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteLine();
  WriteOption("1) Drive Information");
  WriteOption("2) Display Partitons");
  WriteOption("3) Surface Test");
  WriteOption("4) Initialize");
  ConsoleWriteLine();
  ConsoleWriteLine();
  // Only the text depends on this; key 5 calls SwitchDrive even when no option is shown.
  if (AccessThroughPorts())
    WriteOption("5) Select Alternate Harddisk");
  else if (Drive.SocketCount > 1)
    WriteOption("5) Select Alternate Slot");
  GotoXY(1, kPromptRow);
  ConsoleWrite("press ESC to exit");
}

void ShowDriveIdentification() {
  ClearScreen();
  ShowBanner();
  uint8_t* slot = MenuIdentifySlot();
  Drive.LastResult = IdentifyDrive(Drive.DriveNumber, slot);
  if (Drive.LastResult != 0)
    ConsoleWriteLine(" Error reading ID Data");
  else
    ShowDriveInformation(slot);
  // The health reading below takes the slot that IDENTIFY has just filled, so it must not run
  // after a failure.
  if (Drive.LastResult != 0) return;
  // The card's health in one line: its SMART verdict.
  SmartHealth health;
  ReadSmartHealth(slot, health);
  ConsoleWriteLine(HealthVerdictLine(health));
  // The pause's prompt takes the screen's last row: the lines above stay
  // in view.
  ConsoleWriteLine();
}

void ShowPartitions() {
  ClearScreen();
  ShowBanner();
  ConsoleWriteLine();
  ConsoleWriteLine(" Partition Information ");
  ConsoleWriteLine();
  // Cylinder 0, head 0, sector 1 is the first sector, which holds the partition table; sectors
  // count from 1. The address set before is lost.
  Drive.Cylinder = 0;
  Drive.Head = 0;
  Drive.Sector = 1;
  Drive.SectorCount = 1;
  Drive.LastResult = ReadSectors(Drive.DriveNumber, MenuTransferArea(), 1);
  if (Drive.LastResult == 0)
    ShowPartitionTable(Drive.TransferBuffer);
  else
    ConsoleWriteLine("Error Reading Partition Table");
}

void SwitchDrive() {
  if (AccessThroughPorts()) {
    Drive.DriveNumber = Drive.DriveNumber == 0 ? 1 : 0;
    // Bit 4 of this register selects the drive: A0h for drive 0, B0h for drive 1.
    WriteRegister(RegDriveHead, static_cast<uint8_t>(0xA0 + 16 * Drive.DriveNumber));
  } else if (Drive.Socket < Drive.SocketCount) {
    ++Drive.Socket;
  } else {
    // Slots count from 1: with three of them the order is 1, 2, 3, 1. A single slot stays at 1.
    Drive.Socket = 1;
  }
}

void RunMenuKey() {
  switch (Keyboard.LastKey) {
    case '1':
      ShowDriveIdentification();
      break;
    case '2':
      ShowPartitions();
      break;
    case '3':
      SurfaceTest();
      break;
    case '4':
      InitializeDrive();
      break;
    case '5':
      SwitchDrive();
      break;
    default:
      break;
  }
}

void PauseForMenu() {
  GotoXY(1, kPromptRow);
  ConsoleWrite("press any key to go to main menu");
  ClearToEndOfLine();
  ReadWholeKey();
  // MainMenu has tested for ESC before the pause, so ESC pressed here only leads back to the menu.
  Keyboard.LastKey = 0;
}
}  // namespace

std::span<uint8_t> MenuTransferArea() {
  return std::span<uint8_t>(Drive.TransferBuffer, kTransferBufferSize);
}

// Drive 0 has the first table; any other number shares the second.
uint8_t* MenuIdentifySlot() { return Drive.IdentifyTable[Drive.DriveNumber == 0 ? 0 : 1]; }

void MainMenu() {
  Keyboard.LastKey = 0;
  // Switched off again before the return below, the only way out of the loop.
  UseTextScreenArea(true);
  for (;;) {
    ShowMenuScreen();
    Keyboard.LastKey = static_cast<uint8_t>(ReadKey());
    RunMenuKey();
    // Tested after the action, so one that leaves ESC in LastKey closes the menu as well.
    if (Keyboard.LastKey == kKeyEscape) {
      UseTextScreenArea(false);
      return;
    }
    // Switching drives prints nothing to read, so the menu is redrawn at once with the new drive.
    if (Keyboard.LastKey != '5') PauseForMenu();
  }
}
