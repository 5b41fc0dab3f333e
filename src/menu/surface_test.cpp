#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "display/banner.h"
#include "display/keyboard_state.h"
#include "drive/drive_state.h"
#include "drive/waits.h"
#include "menu/menu.h"
#include "menu/menu_keys.h"
#include "platform/terminal/console.h"
#include "platform/terminal/end_signals.h"
#include "standard/identify_words.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"
#include "surface/surface_walk.h"

uint32_t SurfaceWalksStarted() { return Surface.WalksStarted; }

namespace {
constexpr int kPromptRow = 24;

constexpr int kSectorLineSize = 64;

// Copies as much of part as fits before last.
char* AppendText(char* place, char* last, std::string_view part) {
  const size_t length = std::min(part.size(), static_cast<size_t>(last - place));
  std::memcpy(place, part.data(), length);
  return place + length;
}

// " Verifying Cylinder c Head h Sector s" for the sector, built in the
// caller's buffer without allocation: it is written once per sector.
std::string_view SectorLineText(const SurfaceSector& sector, char (&text)[kSectorLineSize]) {
  char* const last = text + kSectorLineSize;
  if (sector.ByLba) {
    char* end = AppendText(text, last, " Verifying LBA ");
    end = std::to_chars(end, last, sector.Lba).ptr;
    return std::string_view(text, static_cast<size_t>(end - text));
  }
  char* end = AppendText(text, last, " Verifying Cylinder ");
  end = std::to_chars(end, last, sector.Cylinder).ptr;
  end = AppendText(end, last, " Head ");
  end = std::to_chars(end, last, sector.Head).ptr;
  end = AppendText(end, last, " Sector ");
  end = std::to_chars(end, last, sector.Sector).ptr;
  return std::string_view(text, static_cast<size_t>(end - text));
}

// Megabytes of 512-byte sectors with one decimal, rounded half up. Exact in
// integers: tenths = round(sectors * 10 / 2048).
std::string CapacityText(uint64_t sectors) {
  const uint64_t tenths = (sectors * 10 + 1024) / 2048;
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
  ConsoleWriteLine(" Capacity    : " + CapacityText(Drive.TotalSectors) + " MB ");
  ConsoleWriteLine(" Cylinder    : " + std::to_string(Drive.MaxCylinder));
  ConsoleWriteLine(" Heads       : " + std::to_string(Drive.MaxHead));
  ConsoleWriteLine(" Sectors     : " + std::to_string(Drive.MaxSector));
  // The sectors beyond the geometry's reach, tested by LBA.
  const uint32_t chs = static_cast<uint32_t>(Drive.MaxHead) * Drive.MaxCylinder * Drive.MaxSector;
  if (Drive.TotalSectors > chs) {
    ConsoleWriteLine(" LBA Sectors : " + std::to_string(Drive.TotalSectors) + " (" +
                     std::to_string(Drive.TotalSectors - chs) + " beyond the geometry, by LBA)");
  }
  // A card that claims more sectors than the walk reaches (beyond 28 bits
  // without the 48-bit set, or beyond 48 bits) is said to be tested only in
  // part.
  const uint64_t card = IdentifyClaimedSectors(identify);
  if (chs != 0 && card > Drive.TotalSectors) {
    ConsoleWriteLine(" The card holds " + std::to_string(card) + " sectors: only the first " +
                     std::to_string(Drive.TotalSectors) + " are tested ");
  }
  ConsoleWriteLine();
}

void AskForRepair() {
  ConsoleWriteLine(" Do you want defective sectors ");
  ConsoleWrite(" to be repaired automatically ? (y/n) ");
  ReadYesNoAnswer();
  Surface.RepairWanted = AnsweredYes();
  ConsoleWriteLine();
}

// The walk's lines: one rewritten in place per sector that passes, one
// kept per sector that fails, with the repair's outcome.
// The line of the sector that passed, rewritten for every sector: only its
// sector number changes within a track, so the text up to it is kept from
// the sector before.
void ShowPassed(void*, const SurfaceSector& sector) {
  static char line[kSectorLineSize];
  static size_t trackLength = 0;  // of " Verifying Cylinder c Head h Sector "
  static uint16_t trackCylinder = 0;
  static uint8_t trackHead = 0;
  if (sector.ByLba) {
    trackLength = 0;
    ConsoleWriteProgress(SectorLineText(sector, line));
    return;
  }
  if (trackLength == 0 || sector.Cylinder != trackCylinder || sector.Head != trackHead) {
    const std::string_view text = SectorLineText(sector, line);
    trackLength = text.rfind(' ') + 1;
    trackCylinder = sector.Cylinder;
    trackHead = sector.Head;
    ConsoleWriteProgress(text);
    return;
  }
  char* const end = std::to_chars(line + trackLength, line + kSectorLineSize, sector.Sector).ptr;
  ConsoleWriteProgress(std::string_view(line, static_cast<size_t>(end - line)));
}

void ShowFailed(void*, const SurfaceSector& sector) {
  char line[kSectorLineSize];
  ConsoleWrite(SectorLineText(sector, line));
  ClearToEndOfLine();
  ConsoleWrite(" Fail");
  if (!Surface.RepairWanted) ConsoleWriteLine();
}

void ShowRepair(void*, uint16_t readBack) {
  if (readBack == ResultDriveGone)
    ConsoleWriteLine(" Rewrite not done: the drive is gone");
  else if (readBack != 0)
    ConsoleWriteLine(" Rewrite Failed ");
  else
    ConsoleWriteLine(" Rewrite OK");
}

void ShowGone(void*, const SurfaceSector& sector) {
  if (sector.Result == ResultDriveGone) {
    char line[kSectorLineSize];
    ConsoleWrite(SectorLineText(sector, line));
    ClearToEndOfLine();
    ConsoleWriteLine();
  }
  ConsoleWriteLine(" The card was removed: the Surface Test ends");
}

// Any key stops the walk between two sectors.
bool KeyStops(void*) { return KeyWaiting(); }

// The totals can reach the row of the interrupt prompt, so each line clears
// the rest of its row (on a terminal; nothing is added elsewhere).
void WriteRowLine(const std::string& text = {}) {
  ConsoleWrite(text);
  ClearToEndOfLine();
  ConsoleWriteLine();
}

void ShowTotals() {
  const uint64_t tested = Drive.TotalSectors - Surface.SurfaceLeft;
  ConsoleWriteLine();  // ends the last sector's line, which stays shown
  WriteRowLine();
  WriteRowLine(" Total Sectors tested    : " + std::to_string(tested));
  WriteRowLine(" Total Defective Sectors : " + std::to_string(Surface.DefectiveCount));
  WriteRowLine(" Total Repaired  Sectors : " + std::to_string(Surface.RepairedCount));
  WriteRowLine();
}
}  // namespace

void SurfaceTest() {
  ClearScreen();
  ShowBanner();
  GotoXY(1, kPromptRow);
  ConsoleWrite("press any key to interrupt Surface Test");
  GotoXY(1, 4);
  StartSurfaceTest();
  ConsoleWriteLine();
  ConsoleWriteLine(" Surface Test ");

  uint8_t* identify = MenuIdentifySlot();
  const SurfaceSetup setup = IdentifySurface(identify);
  if (setup == SurfaceSetup::NoIdentify) {
    ConsoleWriteLine(" Error reading ID Data ");
    FinishSurfaceRecord(SurfaceSetupReason(setup));
    return;
  }
  if (setup == SurfaceSetup::NoSectors) {
    ShowGeometry(identify);
    ConsoleWriteLine(" The drive reports no sectors: zero cylinders, heads or sectors. ");
    ConsoleWriteLine(" Surface Test not started ");
    FinishSurfaceRecord(SurfaceSetupReason(setup));
    return;
  }
  SetSurfaceGeometry();  // the walk counts its sectors down in SurfaceLeft from here
  ++Surface.WalksStarted;
  ShowGeometry(identify);
  AskForRepair();
  SurfaceWalkHooks hooks;
  hooks.Passed = ShowPassed;
  hooks.Failed = ShowFailed;
  hooks.Repaired = ShowRepair;
  hooks.StopWanted = KeyStops;
  hooks.Gone = ShowGone;
  // A signal during the walk ends it; the program ends once the files of
  // what was tested are written.
  HoldEndSignals(true);
  WalkSurface(hooks);
  ShowTotals();
  if (PendingEndSignal() != 0) {
    ConsoleWriteLine(std::string(" Surface Test interrupted by ") +
                     EndSignalName(PendingEndSignal()));
  } else if (KeyWaiting()) {
    Keyboard.LastKey = ReadWholeKey();
  }
  FinishSurfaceRecord("");
  HoldEndSignals(false);
  EndIfSignalled();
}
