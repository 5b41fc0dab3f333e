#include "surface/surface_walk.h"

#include <algorithm>
#include <span>

#include "drive/control.h"
#include "drive/tool_state.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "platform/clock/clock.h"
#include "platform/terminal/end_signals.h"
#include "standard/identify_words.h"
#include "surface/surface_report.h"

namespace {
constexpr uint32_t kSettleMilliseconds = 1000;

uint32_t ChsSectors() {
  return static_cast<uint32_t>(Tool.MaxHead) * Tool.MaxCylinder * Tool.MaxSector;
}

std::span<uint8_t> WholeTransferArea() {
  return std::span<uint8_t>(Tool.TransferBuffer, kTransferBufferSize);
}

// Zeros over the failing sector, then a read back that tells whether the
// drive took them. The address stays on the sector for both commands.
uint16_t RepairSector(std::span<uint8_t> area) {
  Tool.IncrementMode = 0;
  Tool.LastResult = WriteSectors(Tool.DriveNumber, area.first(kSectorSize), 1);
  if (Tool.LastResult != ResultDriveGone) Tool.LastResult = ReadSectors(Tool.DriveNumber, area, 1);
  RecordRepair(Tool.LastResult);
  if (Tool.LastResult == 0) ++Tool.RepairedCount;
  return Tool.LastResult;
}
}  // namespace

const char* SurfaceSetupReason(SurfaceSetup setup) {
  switch (setup) {
    case SurfaceSetup::Ready:
      return "";
    case SurfaceSetup::NoIdentify:
      return "Error reading ID Data";
    case SurfaceSetup::NoSectors:
      return "The drive reports no sectors";
  }
  return "";
}

void StartSurfaceTest() {
  Tool.DefectiveCount = 0;
  Tool.RepairedCount = 0;
  Tool.TotalSectors = 0;
  StartSurfaceRecord();
}

SurfaceSetup IdentifySurface(uint8_t* identify) {
  Tool.LastResult = SoftReset();
  SleepMilliseconds(kSettleMilliseconds);
  Tool.LastResult = IdentifyDrive(Tool.DriveNumber, identify);
  if (Tool.LastResult != 0) return SurfaceSetup::NoIdentify;
  LoadGeometry(Tool.DriveNumber);
  const uint32_t chs = ChsSectors();
  // A card whose LBA reaches beyond its geometry is tested to its last
  // sector (as many as the walk counts).
  Tool.TotalSectors = chs;
  if (chs != 0) {
    const uint64_t lba = std::min<uint64_t>(IdentifyLbaSectors(identify), kSurfaceMostSectors);
    if (lba > chs) Tool.TotalSectors = static_cast<uint32_t>(lba);
  }
  RecordTestedGeometry(identify);
  // A zero geometry has nothing to walk; sending it to the drive as its
  // parameters would only confuse it.
  return Tool.TotalSectors == 0 ? SurfaceSetup::NoSectors : SurfaceSetup::Ready;
}

void SetSurfaceGeometry() {
  Tool.LastResult =
      InitDriveParameters(Tool.DriveNumber, static_cast<uint8_t>(Tool.MaxHead - 1), Tool.MaxSector);
  SleepMilliseconds(kSettleMilliseconds);
  Tool.LoopCount = static_cast<int32_t>(Tool.TotalSectors);
  Tool.Cylinder = 0;
  Tool.Head = 0;
  Tool.Sector = 1;
  Tool.SectorCount = 1;
}

// Every verification clears the buffer. After the first one has cleared all
// of it, only the first sector can become non-zero again (a repair's read
// back, which clears the rest itself), so the later ones clear that sector
// only: the buffer ends exactly as if each had cleared all 32 KB.
void WalkSurface(const SurfaceWalkHooks& hooks) {
  const std::span<uint8_t> area = WholeTransferArea();
  std::span<uint8_t> verifyArea = area;
  // The walk needs the address to advance after every sector, whatever the
  // interpreter left in IncrementMode.
  Tool.IncrementMode = 1;
  // Beyond the geometry's last sector the walk goes on by LBA.
  const uint32_t chsEnd = ChsSectors();
  const uint8_t lbaMode = Tool.LbaMode;
  Tool.LbaMode = 0;
  uint32_t left = static_cast<uint32_t>(Tool.LoopCount);
  do {
    const uint32_t place = LastSurfaceRecord().Tested;
    if (place >= chsEnd && Tool.LbaMode == 0) {
      Tool.LbaMode = 1;
      Tool.Lba = place;
    }
    SurfaceSector sector{place, Tool.Cylinder, Tool.Head, Tool.Sector, 0, Tool.LbaMode != 0};
    const uint64_t started = ClockTicks();
    Tool.LastResult = VerifySectors(Tool.DriveNumber, verifyArea, 1);
    if (Tool.LastResult == ResultDriveGone) {
      // Nothing more can be tested, and nothing is taken as defective
      // because of the removal.
      sector.Result = Tool.LastResult;
      Tool.LastResult = 0;
      Tool.LbaMode = lbaMode;
      if (hooks.Gone) hooks.Gone(hooks.Context, sector);
      Tool.LbaMode = lbaMode;
      return;
    }
    RecordSectorTime(ElapsedMicroseconds(started));
    verifyArea = area.first(kSectorSize);
    sector.Result = Tool.LastResult;
    if (Tool.LastResult == 0) {
      if (hooks.Passed) hooks.Passed(hooks.Context, sector);
    } else {
      if (hooks.Failed) hooks.Failed(hooks.Context, sector);
      RecordFailingSector(Tool.LastResult);
      ++Tool.DefectiveCount;
      if (Tool.RepairWanted) {
        const uint16_t readBack = RepairSector(area);
        if (hooks.Repaired) hooks.Repaired(hooks.Context, readBack);
      }
      Tool.IncrementMode = 1;
      if (Tool.LbaMode != 0) {
        Tool.Lba = place + 1;
      } else {
        AdvanceAddress(Tool.Cylinder, Tool.Head, Tool.Sector);
      }
    }
    const bool gone = Tool.LastResult == ResultDriveGone;
    Tool.LastResult = 0;
    --left;
    Tool.LoopCount = static_cast<int32_t>(left);
    if (gone) {
      Tool.LbaMode = lbaMode;
      if (hooks.Gone) hooks.Gone(hooks.Context, sector);
      Tool.LbaMode = lbaMode;
      return;
    }
  } while (left != 0 && PendingEndSignal() == 0 &&
           !(hooks.StopWanted && hooks.StopWanted(hooks.Context)));
  Tool.LbaMode = lbaMode;
}
