/*
 * Draws the menu, runs the screen chosen by a key and comes back until Escape. The key travels in
 * Tool.LastKey, which the screens share and may overwrite, and the current drive or socket lives
 * in Tool as well, so a switch shows when the menu is drawn again. MenuTransferArea and
 * MenuIdentifySlot give the screens their buffers.
 */
#include <span>
#include <string>

#include "display/banner.h"
#include "display/format.h"
#include "display/screens.h"
#include "drive/control.h"
#include "drive/registers.h"
#include "drive/tool_state.h"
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
  if (AccessThroughPorts())
    WriteOption("5) Select Alternate Harddisk");
  else if (Tool.SocketCount > 1)
    WriteOption("5) Select Alternate Slot");
  GotoXY(1, kPromptRow);
  ConsoleWrite("press ESC to exit");
}

void ShowDriveIdentification() {
  ClearScreen();
  ShowBanner();
  uint8_t* slot = MenuIdentifySlot();
  Tool.LastResult = IdentifyDrive(Tool.DriveNumber, slot);
  if (Tool.LastResult != 0)
    ConsoleWriteLine(" Error reading ID Data");
  else
    ShowDriveInformation(slot);
}

void ShowPartitions() {
  ClearScreen();
  ShowBanner();
  ConsoleWriteLine();
  ConsoleWriteLine(" Partition Information ");
  ConsoleWriteLine();
  // The sector's address goes into Tool first, since the read call is handed only the drive, the
  // buffer and a count.
  Tool.Cylinder = 0;
  Tool.Head = 0;
  Tool.Sector = 1;
  Tool.SectorCount = 1;
  Tool.LastResult = ReadSectors(Tool.DriveNumber, MenuTransferArea(), 1);
  if (Tool.LastResult == 0)
    ShowPartitionTable(Tool.TransferBuffer);
  else
    ConsoleWriteLine("Error Reading Partition Table");
}

void SwitchDrive() {
  if (AccessThroughPorts()) {
    Tool.DriveNumber = Tool.DriveNumber == 0 ? 1 : 0;
    // The drive bit has the value 16: drive 0 selects with 0xA0, drive 1 with 0xB0.
    WriteRegister(RegDriveHead, static_cast<uint8_t>(0xA0 + 16 * Tool.DriveNumber));
  } else if (Tool.Socket < Tool.SocketCount) {
    ++Tool.Socket;
  } else {
    // Sockets count from 1, so the one after the last is 1 again.
    Tool.Socket = 1;
  }
}

void RunMenuKey() {
  switch (Tool.LastKey) {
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
  // The surface test leaves a longer prompt on this row, whose tail would stay visible.
  ClearToEndOfLine();
  ReadWholeKey();
  Tool.LastKey = 0;
}
}  // namespace

std::span<uint8_t> MenuTransferArea() {
  return std::span<uint8_t>(Tool.TransferBuffer, kTransferBufferSize);
}

uint8_t* MenuIdentifySlot() { return Tool.IdentifyTable[Tool.DriveNumber == 0 ? 0 : 1]; }

void MainMenu() {
  Tool.LastKey = 0;
  UseTextScreenArea(true);
  for (;;) {
    ShowMenuScreen();
    Tool.LastKey = static_cast<uint8_t>(ReadKey());
    RunMenuKey();
    // LastKey is read again after the screen has run: SurfaceTest stores the key that stopped it
    // there, so Escape during its walk leaves the menu too.
    if (Tool.LastKey == kKeyEscape) {
      UseTextScreenArea(false);
      return;
    }
    if (Tool.LastKey != '5') PauseForMenu();
  }
}
