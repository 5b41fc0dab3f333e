#include <charconv>
#include <cstdint>
#include <span>
#include <string>

#include "display/banner.h"
#include "drive/control.h"
#include "drive/tool_state.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "menu/menu.h"
#include "menu/menu_keys.h"
#include "menu/surface_report.h"
#include "platform/clock/clock.h"
#include "platform/terminal/console.h"

namespace {
constexpr int kPromptRow = 24;
constexpr uint32_t kSettleMilliseconds = 1000;

constexpr int kSectorLineSize = 64;

// Copies as much of part as fits before last.
char* AppendText(char* place, char* last, std::string_view part) {
  for (char c : part) {
    if (place == last) break;
    *place++ = c;
  }
  return place;
}

// " Verifying Cylinder c Head h Sector s" for the current address, built in
// the caller's buffer without allocation: it is written once per sector.
std::string_view SectorLineText(char (&text)[kSectorLineSize]) {
  char* const last = text + kSectorLineSize;
  char* end = AppendText(text, last, " Verifying Cylinder ");
  end = std::to_chars(end, last, Tool.Cylinder).ptr;
  end = AppendText(end, last, " Head ");
  end = std::to_chars(end, last, Tool.Head).ptr;
  end = AppendText(end, last, " Sector ");
  end = std::to_chars(end, last, Tool.Sector).ptr;
  return std::string_view(text, static_cast<size_t>(end - text));
}

// Megabytes of 512-byte sectors with one decimal, rounded half up. Exact in
// integers: tenths = round(sectors * 10 / 2048).
std::string CapacityText(uint32_t sectors) {
  const uint64_t tenths = (static_cast<uint64_t>(sectors) * 10 + 1024) / 2048;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

void ShowDriveModel(const uint8_t* identify) {
  std::string model;
  for (int word = 27; word <= 46; ++word) {
    model.push_back(static_cast<char>(identify[2 * word + 1]));
    model.push_back(static_cast<char>(identify[2 * word]));
  }
  ConsoleWrite(" Drive Model : ");
  ConsoleWriteDeviceText(model);
  ConsoleWriteLine();
}

void ShowGeometry(const uint8_t* identify) {
  ConsoleWriteLine();
  ConsoleWriteLine();
  ShowDriveModel(identify);
  ConsoleWriteLine(" Capacity    : " + CapacityText(Tool.TotalSectors) + " MB ");
  ConsoleWriteLine(" Cylinder    : " + std::to_string(Tool.MaxCylinder));
  ConsoleWriteLine(" Heads       : " + std::to_string(Tool.MaxHead));
  ConsoleWriteLine(" Sectors     : " + std::to_string(Tool.MaxSector));
  ConsoleWriteLine();
}

void AskForRepair() {
  ConsoleWriteLine(" Do you want defective sectors ");
  ConsoleWrite(" to be repaired automatically ? (y/n) ");
  ReadYesNoAnswer();
  Tool.RepairWanted = AnsweredYes();
  ConsoleWriteLine();
}

// Zeros over the failing sector, then a read back that tells whether the
// drive took them. The address stays on the sector for both commands.
void RepairSector(std::span<uint8_t> area) {
  Tool.IncrementMode = 0;
  Tool.LastResult = WriteSectors(Tool.DriveNumber, area.first(kSectorSize), 1);
  Tool.LastResult = ReadSectors(Tool.DriveNumber, area, 1);
  RecordRepair(Tool.LastResult);
  if (Tool.LastResult != 0) {
    ConsoleWriteLine(" Rewrite Failed ");
  } else {
    ConsoleWriteLine(" Rewrite OK");
    ++Tool.RepairedCount;
  }
}

// Verifies the sectors one by one until LoopCount reaches 0 or a key waits.
// Every verification clears the buffer. After the first one has cleared all
// of it, only the first sector can become non-zero again (a repair's read
// back, which clears the rest itself), so the later ones clear that sector
// only: the buffer ends exactly as if each had cleared all 32 KB.
void VerifyAllSectors() {
  const std::span<uint8_t> area = MenuTransferArea();
  std::span<uint8_t> verifyArea = area;
  char line[kSectorLineSize];
  uint32_t left = static_cast<uint32_t>(Tool.LoopCount);
  do {
    const std::string_view text = SectorLineText(line);
    const uint64_t started = ClockTicks();
    Tool.LastResult = VerifySectors(Tool.DriveNumber, verifyArea, 1);
    RecordSectorTime(ElapsedMicroseconds(started));
    verifyArea = area.first(kSectorSize);
    if (Tool.LastResult == 0) {
      ConsoleWriteProgress(text);
    } else {
      ConsoleWrite(text);
      ClearToEndOfLine();
      ConsoleWrite(" Fail");
      RecordFailingSector(Tool.LastResult);
      ++Tool.DefectiveCount;
      if (Tool.RepairWanted)
        RepairSector(area);
      else
        ConsoleWriteLine();
      Tool.IncrementMode = 1;
      AdvanceAddress(Tool.Cylinder, Tool.Head, Tool.Sector);
    }
    Tool.LastResult = 0;
    --left;
    Tool.LoopCount = static_cast<int32_t>(left);
  } while (left != 0 && !KeyWaiting());
}

// The totals can reach the row of the interrupt prompt, so each line clears
// the rest of its row (on a terminal; nothing is added elsewhere).
void WriteRowLine(const std::string& text = {}) {
  ConsoleWrite(text);
  ClearToEndOfLine();
  ConsoleWriteLine();
}

void ShowTotals() {
  const uint32_t tested = Tool.TotalSectors - static_cast<uint32_t>(Tool.LoopCount);
  ConsoleWriteLine();  // ends the last sector's line, which stays shown
  WriteRowLine();
  WriteRowLine(" Total Sectors tested    : " + std::to_string(tested));
  WriteRowLine(" Total Defective Sectors : " + std::to_string(Tool.DefectiveCount));
  WriteRowLine(" Total Repaired  Sectors : " + std::to_string(Tool.RepairedCount));
  WriteRowLine();
}
}  // namespace

void SurfaceTest() {
  ClearScreen();
  ShowBanner();
  GotoXY(1, kPromptRow);
  ConsoleWrite("press any key to interrupt Surface Test");
  GotoXY(1, 4);
  Tool.DefectiveCount = 0;
  Tool.RepairedCount = 0;
  Tool.TotalSectors = 0;
  StartSurfaceRecord();
  ConsoleWriteLine();
  ConsoleWriteLine(" Surface Test ");

  Tool.LastResult = SoftReset();
  SleepMilliseconds(kSettleMilliseconds);
  uint8_t* identify = MenuIdentifySlot();
  Tool.LastResult = IdentifyDrive(Tool.DriveNumber, identify);
  if (Tool.LastResult != 0) {
    ConsoleWriteLine(" Error reading ID Data ");
    FinishSurfaceRecord("Error reading ID Data");
    return;
  }
  LoadGeometry(Tool.DriveNumber);
  Tool.TotalSectors = static_cast<uint32_t>(Tool.MaxHead) * Tool.MaxCylinder * Tool.MaxSector;
  RecordTestedGeometry(identify);

  // A zero geometry has nothing to walk; sending it to the drive as its
  // parameters would only confuse it.
  if (Tool.TotalSectors == 0) {
    ShowGeometry(identify);
    ConsoleWriteLine(" The drive reports no sectors: zero cylinders, heads or sectors. ");
    ConsoleWriteLine(" Surface Test not started ");
    FinishSurfaceRecord("The drive reports no sectors");
    return;
  }
  Tool.LastResult =
      InitDriveParameters(Tool.DriveNumber, static_cast<uint8_t>(Tool.MaxHead - 1), Tool.MaxSector);
  SleepMilliseconds(kSettleMilliseconds);
  ShowGeometry(identify);

  Tool.LoopCount = static_cast<int32_t>(Tool.TotalSectors);
  Tool.Cylinder = 0;
  Tool.Head = 0;
  Tool.Sector = 1;
  Tool.SectorCount = 1;
  AskForRepair();
  // The walk needs the address to advance after every sector, whatever the
  // interpreter left in IncrementMode.
  Tool.IncrementMode = 1;
  VerifyAllSectors();
  ShowTotals();
  if (KeyWaiting()) Tool.LastKey = ReadWholeKey();
  FinishSurfaceRecord("");
}
