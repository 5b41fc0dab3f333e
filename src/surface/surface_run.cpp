#include "surface/surface_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "display/format.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/registers.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "platform/clock/tick_clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"
#include "platform/terminal/progress_line.h"
#include "standard/identify_words.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"
#include "surface/surface_words.h"

namespace {
constexpr uint32_t kProgressEveryMicros = 250000;

struct Run {
  const SurfaceRunSettings& Settings;
  ProgressLine Progress = {};  // the line on the terminal
  bool Terminal = false;       // standard error is one
  uint64_t Started = 0;        // the walk's start, in clock ticks
  uint64_t LastProgress = 0;
  uint64_t Walked = 0;
  bool OutputFailed = false;
};

void Out(Run& run, const std::string& line) {
  ClearProgressLine(run.Progress);
  if (std::fputs(line.c_str(), stdout) < 0) run.OutputFailed = true;
}

// The drive's own text with its control and non-ASCII bytes as ".".
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '.';
  return text;
}

std::string Duration(uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

// Sectors per second since the walk began, 0 before a measurable time.
uint64_t Rate(const Run& run, uint64_t now) {
  const uint64_t micros = TicksToMicroseconds(now - run.Started);
  return SectorsPerSecond(run.Walked, micros);
}

void ShowProgress(Run& run, uint64_t now) {
  run.LastProgress = now;
  const uint64_t total = Drive.TotalSectors;
  const uint64_t rate = Rate(run, now);
  const uint64_t left = total - run.Walked;
  if (run.Settings.ProgressFd >= 0) {
    const std::string line = "progress " + std::to_string(run.Walked) + " " +
                             std::to_string(total) + " " + std::to_string(Surface.DefectiveCount) +
                             " " + std::to_string(rate) + "\n";
    if (write(run.Settings.ProgressFd, line.data(), line.size()) < 0) {
      // The parent is gone; the test goes on, its files are still written.
    }
  }
  if (!run.Terminal || run.Settings.Quiet) return;
  char text[160];
  std::snprintf(text, sizeof text, "%5.1f%%  %llu sectors/s  %llu defective  %s left",
                total == 0 ? 100.0 : 100.0 * static_cast<double>(run.Walked) / total,
                static_cast<unsigned long long>(rate),
                static_cast<unsigned long long>(Surface.DefectiveCount),
                rate == 0 ? "-:--:--" : Duration((left + rate - 1) / rate).c_str());
  ShowProgressLine(run.Progress, text);
}

void ProgressDue(Run& run) {
  const uint64_t now = ClockTicks();
  if (TicksToMicroseconds(now - run.LastProgress) >= kProgressEveryMicros) ShowProgress(run, now);
}

void Counted(Run& run) {
  ++run.Walked;
  ProgressDue(run);
}

void Passed(void* context, const SurfaceSector&) { Counted(*static_cast<Run*>(context)); }

// Beyond the geometry a sector has its LBA only.
std::string SectorText(const SurfaceSector& sector) {
  std::string text = "LBA " + std::to_string(sector.Lba);
  if (!sector.ByLba) {
    text += " (C/H/S " + std::to_string(sector.Cylinder) + "/" + std::to_string(sector.Head) + "/" +
            std::to_string(sector.Sector) + ")";
  }
  return text + ": " + SurfaceResultText(sector.Result);
}

void Failed(void* context, const SurfaceSector& sector) {
  Run& run = *static_cast<Run*>(context);
  Out(run, SectorText(sector) + (Surface.RepairWanted ? "" : "\n"));
  // A line waiting for its repair's outcome takes no progress line yet.
  if (Surface.RepairWanted)
    ++run.Walked;
  else
    Counted(run);
}

void Repaired(void* context, uint16_t readBack) {
  Run& run = *static_cast<Run*>(context);
  // The line says failed for a rewrite the drive went away from too.
  Out(run, std::string(", ") +
               RepairWord(readBack == 0 ? RepairOutcome::RewriteOk : RepairOutcome::RewriteFailed) +
               "\n");
  ProgressDue(run);
}

// A file asked for was not written: the station failed, whatever the card
// did, so the exit code says that, and the line gives the card's result.
int FilesNotWritten(int cardCode, const char* cardResult) {
  WriteErrorLine(std::string("a file asked for was not written: exit code ") +
                 std::to_string(kExitOutputFailed) + "; the card's result: " + cardResult +
                 " (exit code " + std::to_string(cardCode) + ")");
  return kExitOutputFailed;
}
}  // namespace

std::string SurfaceResultText(uint16_t result) {
  if (result == ResultMismatch) return "the data read back differ from those written";
  if (result == ResultTimeout) return "timeout";
  if (result == ResultRefused) return "refused";
  if (result == ResultErrorWithoutCode) return "error without code";
  std::string text;
  for (const std::string& name : ErrorBitNames(result)) text += (text.empty() ? "" : " ") + name;
  return text.empty() ? "error " + std::to_string(result) : text;
}

int SurfaceExitCode(bool finished, uint64_t defective, uint64_t repaired) {
  if (!finished) return kExitSurfaceNotRun;
  if (defective == 0) return kExitSurfaceClean;
  return repaired == defective ? kExitSurfaceRepaired : kExitSurfaceDefective;
}

int SurfaceRecordExitCode(const SurfaceRecord& record) {
  return SurfaceExitCode(record.End == SurfaceEnd::Finished, record.Defective, record.Repaired);
}

const char* SurfaceResultName(const SurfaceRecord& record) {
  if (record.End == SurfaceEnd::NotStarted) return "not run";
  switch (SurfaceRecordExitCode(record)) {
    case kExitSurfaceClean:
      return "clean";
    case kExitSurfaceRepaired:
      return "repaired";
    case kExitSurfaceDefective:
      return "defective";
    default:
      return "stopped";
  }
}

int RunSurfaceTest(const SurfaceRunSettings& settings) {
  Run run{settings};
  run.Terminal = isatty(STDERR_FILENO) == 1;
  StartSurfaceTest();
  uint8_t* identify = Drive.IdentifyTable[Drive.DriveNumber == 0 ? 0 : 1];
  // Behind the kernel's pass-through the reset is the kernel's: a reset of
  // the link (tenths of a second, seconds on some bridges) after which the
  // kernel sets the drive up again as it wants it. The kernel keeps the
  // drive ready, so the test starts at IDENTIFY there, as a read of the disk
  // would.
  const SurfaceSetup setup = IdentifySurface(identify, 0, !Drive.WayResetsDrive);
  if (setup != SurfaceSetup::Ready) {
    std::fflush(stdout);
    WriteErrorLine(std::string("surface test not started: ") + SurfaceSetupReason(setup));
    if (!FinishSurfaceRecord(SurfaceSetupReason(setup))) {
      return FilesNotWritten(kExitSurfaceNotRun, "the test did not start");
    }
    return kExitSurfaceNotRun;
  }
  SetSurfaceGeometry(0);
  Surface.RepairWanted = settings.Repair;
  SurfaceWalkSettings walk = settings.Walk;
  walk.Transfer = ChooseSurfaceTransfer(walk.Mode);
  const char* limitReason = "";
  const uint32_t mostBatch = SurfaceBatchLimit(walk.Mode, limitReason);
  if (walk.Batch > mostBatch) {
    if (settings.BatchGiven) {
      std::fflush(stdout);
      WriteErrorLine("--batch=" + std::to_string(walk.Batch) +
                     " is more than one command of this test takes here (" + limitReason +
                     "): " + std::to_string(mostBatch) + " sectors a command");
    }
    walk.Batch = mostBatch;
  }
  if (!settings.Quiet) {
    Out(run, std::string("Surface test: ") + SurfaceModeName(walk.Mode) + ", " +
                 std::to_string(walk.Batch) + (walk.Batch == 1 ? " sector" : " sectors") +
                 " a command, transfer " + SurfaceTransferName(walk.Transfer) +
                 (settings.Repair ? ", repair" : "") + "\n");
    Out(run, "Drive: " + Printable(IdentifyText(identify, 27, 20)) + ", " +
                 std::to_string(Drive.MaxCylinder) + " cylinders, " +
                 std::to_string(Drive.MaxHead) + " heads, " + std::to_string(Drive.MaxSector) +
                 " sectors a track, " + std::to_string(Drive.TotalSectors) + " sectors\n");
  }
  // A card that claims sectors no command reaches (beyond 28 bits without
  // the 48-bit set) is tested as far as it can be, and the user is told.
  const uint64_t claimed = IdentifyClaimedSectors(identify);
  if (Drive.TotalSectors != 0 && claimed > Drive.TotalSectors) {
    std::fflush(stdout);
    WriteErrorLine("the drive claims " + std::to_string(claimed) + " sectors, but only the first " +
                   std::to_string(Drive.TotalSectors) + " can be addressed: only those are tested");
  }
  std::fflush(stdout);
  SurfaceWalkHooks hooks;
  hooks.Context = &run;
  hooks.Passed = Passed;
  hooks.Failed = Failed;
  hooks.Repaired = Repaired;
  run.Started = ClockTicks();
  run.LastProgress = run.Started;
  WalkSurface(hooks, walk);
  ShowProgress(run, ClockTicks());
  const bool finished = Surface.SurfaceLeft == 0;
  int code = SurfaceExitCode(finished, Surface.DefectiveCount, Surface.RepairedCount);
  if (!settings.Quiet) {
    Out(run, "Sectors tested: " + std::to_string(Drive.TotalSectors - Surface.SurfaceLeft) + "\n");
    Out(run, "Defective sectors: " + std::to_string(Surface.DefectiveCount) + "\n");
    Out(run, "Repaired sectors: " + std::to_string(Surface.RepairedCount) + "\n");
    Out(run, std::string("Result: ") + ResultLine(code, SelectedDriveGone()) + "\n");
  }
  if (run.Progress.Shown) Out(run, "");
  // The totals before the lines of files that could not be written.
  std::fflush(stdout);
  if (!FinishSurfaceRecord("")) code = FilesNotWritten(code, ResultLine(code, SelectedDriveGone()));
  if (settings.ProgressFd >= 0) {
    const std::string line = "end " + std::to_string(Drive.TotalSectors - Surface.SurfaceLeft) +
                             " " + std::to_string(Surface.DefectiveCount) + " " +
                             std::to_string(Surface.RepairedCount) + " " + std::to_string(code) +
                             "\n";
    if (write(settings.ProgressFd, line.data(), line.size()) < 0) {
      // The parent is gone.
    }
  }
  if (std::fflush(stdout) != 0 || run.OutputFailed) {
    WriteOutputFailureLine(errno);
    return kExitOutputFailed;
  }
  return code;
}
