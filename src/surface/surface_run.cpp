#include "surface/surface_run.h"

#include <random>

#include "surface/capacity_probe.h"
#include "surface/probe_journal.h"

#include <unistd.h>

#include <algorithm>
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
#include "standard/identify_words.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"
#include "surface/surface_words.h"

namespace {
struct Run {
  const SurfaceRunSettings& Settings;
  ProgressMeter Meter;
  uint64_t LastReported = 0;  // clock ticks of the last line to the parent
  bool OutputFailed = false;
};

// A line on standard output, at once: a station that logs through a pipe
// sees each failing sector when it is found.
void Out(Run& run, const std::string& line) {
  ClearProgressBar(run.Meter);
  if (std::fputs(line.c_str(), stdout) < 0) run.OutputFailed = true;
  if (!line.empty() && line.back() == '\n' && std::fflush(stdout) != 0) run.OutputFailed = true;
}

// The drive's own text with its control and non-ASCII bytes as ".".
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '.';
  return text;
}

// The worker's line to the program that started it, four times a second.
void ReportToParent(Run& run, bool now) {
  if (run.Settings.ProgressFd < 0) return;
  const uint64_t ticks = ClockTicks();
  if (!now && TicksToMicroseconds(ticks - run.LastReported) < kProgressBarEveryMicros) return;
  run.LastReported = ticks;
  const ProgressMeter& meter = run.Meter;
  const std::string line = "progress " + std::to_string(meter.Done) + " " +
                           std::to_string(meter.Total) + " " +
                           std::to_string(Surface.DefectiveCount) + " " +
                           std::to_string(ProgressRate(meter, ticks)) + "\n";
  if (write(run.Settings.ProgressFd, line.data(), line.size()) < 0) {
    // The parent is gone; the test goes on, its files are still written.
  }
}

// now: the last word, which a bar shows at once; lines keep their pace, so
// a short test writes none.
void ShowProgress(Run& run, bool now) {
  run.Meter.Bad = Surface.DefectiveCount;
  ReportToParent(run, now);
  ShowProgressIfDue(run.Meter, now && run.Meter.Style == ProgressStyle::Bar);
}

void ProgressDue(Run& run) { ShowProgress(run, false); }

void Counted(Run& run) {
  ++run.Meter.Done;
  ProgressDue(run);
}

void Passed(void* context, const SurfaceSector&) { Counted(*static_cast<Run*>(context)); }

void PassedBatch(void* context, const SurfaceSector&, uint32_t count) {
  Run& run = *static_cast<Run*>(context);
  run.Meter.Done += count;
  ProgressDue(run);
}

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
    ++run.Meter.Done;
  else
    Counted(run);
}

// A sector that failed and then read: its line says so, and it is no
// defective sector.
void Recovered(void* context, const SurfaceSector& sector) {
  Run& run = *static_cast<Run*>(context);
  Out(run, SectorText(sector) + ", then read: recovered\n");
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
  // The tool's own codes are compared as whole values before the rest is decoded as error bits. A
  // value with no named bit falls back to its decimal number, so the text is never empty.
  if (result == ResultMismatch) return "the data read back differ from those written";
  if (result == ResultTimeout) return "timeout";
  if (result == ResultRefused) return "refused";
  if (result == ResultErrorWithoutCode) return "error without code";
  std::string text;
  for (const std::string& name : ErrorBitNames(result)) text += (text.empty() ? "" : " ") + name;
  return text.empty() ? "error " + std::to_string(result) : text;
}

std::vector<std::string> ZoneLines(const SurfaceRecord& record) {
  const ZoneRecord& zones = record.Zones;
  std::vector<std::string> lines;
  if (record.Mode == SurfaceMode::Write && zones.WriteMicros != 0) {
    lines.push_back("Write speed: burst " + SpeedText(zones.BurstMBps) + " MB/s, sustained " +
                    SpeedText(SustainedWriteMBps(zones)) + " MB/s");
  }
  if (zones.Zones.empty()) return lines;
  const size_t slow = static_cast<size_t>(std::count_if(
      zones.Zones.begin(), zones.Zones.end(), [](const ZoneSpeed& zone) { return zone.Slow; }));
  lines.push_back("Zones: " + std::to_string(zones.Zones.size()) + " of " +
                  std::to_string(zones.ZoneSectors) + " sectors, median " +
                  SpeedText(zones.CardMedianMBps) + " MB/s, " + std::to_string(slow) + " slow");
  std::string slowest;
  for (size_t i : SlowestZones(zones, kSlowestZonesNamed)) {
    const ZoneSpeed& zone = zones.Zones[i];
    slowest += (slowest.empty() ? "" : ", ") + std::string("LBA ") + std::to_string(zone.First) +
               "-" + std::to_string(zone.First + zone.Sectors - 1) + " " +
               SpeedText(zone.MedianMBps) + " MB/s" + (zone.Slow ? " (slow)" : "");
  }
  if (!slowest.empty()) lines.push_back("Slowest zones: " + slowest);
  return lines;
}

// An unfinished walk outranks the counts. Otherwise, 3 defective with 3 repaired gives repaired,
// and 3 with 2 gives defective.
int SurfaceExitCode(bool finished, uint64_t defective, uint64_t repaired) {
  if (!finished) return kExitSurfaceNotRun;
  if (defective == 0) return kExitSurfaceClean;
  return repaired == defective ? kExitSurfaceRepaired : kExitSurfaceDefective;
}

int SurfaceRecordExitCode(const SurfaceRecord& record) {
  return SurfaceExitCode(
      record.End == SurfaceEnd::Finished,
      record.Defective + (record.RecoveredCountsDefective ? record.Recovered : 0), record.Repaired);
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
  Run run{settings, {}};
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
  uint64_t first = settings.FirstSector, start = settings.FirstSector;
  uint64_t last = settings.LastSectorGiven ? settings.LastSector : Drive.TotalSectors - 1;
  if (settings.Resume != nullptr) {
    // The earlier report is kept as it is when its card is not this one.
    const SurfaceResumePoint& point = *settings.Resume;
    const std::string serial = IdentifyText(identify, 10, 10);
    std::string refusal;
    if (serial != point.Serial || Drive.TotalSectors != point.Sectors) {
      refusal = "the report is of the card with serial '" + Printable(point.Serial) + "' and " +
                std::to_string(point.Sectors) + " sectors, this card has serial '" +
                Printable(serial) + "' and " + std::to_string(Drive.TotalSectors) + " sectors";
    } else if (point.Mode != settings.Walk.Mode) {
      refusal = std::string("the report is of a ") + SurfaceModeName(point.Mode) + " test, not " +
                SurfaceModeName(settings.Walk.Mode);
    }
    if (!refusal.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "vata: --resume: %s; nothing was tested\n", refusal.c_str());
      return kExitStartupFailure;
    }
    first = point.FirstSector;
    start = point.NextSector;
    last = point.LastSector;
  }
  if (first >= Drive.TotalSectors || last >= Drive.TotalSectors) {
    const std::string reason = "the card's sectors are 0 to " +
                               std::to_string(Drive.TotalSectors - 1) + ", not " +
                               std::to_string(std::max(first, last));
    std::fflush(stdout);
    std::fprintf(stderr, "vata: surface test not started: %s\n", reason.c_str());
    FinishSurfaceRecord(reason);
    return kExitStartupFailure;
  }
  SetSurfaceRange(start, last);
  const uint64_t sectors = last - first + 1;
  if (settings.Resume != nullptr) {
    const SurfaceResumePoint& point = *settings.Resume;
    RecordEarlierPart(first, start - first, point.Histogram, point.Slowest, point.Failing,
                      point.WalkMicros);
    Surface.DefectiveCount = point.Defective;
    Surface.RepairedCount = point.Repaired;
    Surface.RecoveredCount = LastSurfaceRecord().Recovered;
  }
  Surface.RecoveredCountsDefective = settings.RecoveredDefective;
  Surface.ZoneSectors = settings.ZoneSectors;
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
                 " a command, transfer " +
                 SurfaceTransferText(walk.Transfer, SurfacePioBlock(walk.Transfer, identify)) +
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
  if (settings.Resume != nullptr && !settings.Quiet) {
    Out(run, "Resumed at LBA " + std::to_string(start) + ": " + std::to_string(start - first) +
                 " sectors from LBA " + std::to_string(first) + " tested before, " +
                 std::to_string(Surface.DefectiveCount) + " defective\n");
  }
  std::fflush(stdout);
  SurfaceWalkHooks hooks;
  hooks.Context = &run;
  hooks.Passed = Passed;
  hooks.PassedBatch = PassedBatch;
  hooks.Failed = Failed;
  hooks.Repaired = Repaired;
  hooks.Recovered = Recovered;
  // A worker's progress goes to the program that started it, which shows
  // that of every card.
  StartProgress(run.Meter, settings.ProgressFd >= 0 ? ProgressStyle::None : settings.Progress,
                sectors, start - first);
  run.LastReported = run.Meter.Started;
  // The nondestructive mode's journal: made before a sector is written.
  ProbeJournal journal;
  if (walk.Mode == SurfaceMode::Nondestructive) {
    std::random_device seed;
    const uint64_t number = static_cast<uint64_t>(seed()) << 32 | seed();
    std::string error;
    if (!CreateJournal(settings.JournalFolder, JournalCardOf(identify), number, journal, error)) {
      ClearProgressBar(run.Meter);
      WriteErrorLine("surface test not started: " + error);
      if (!FinishSurfaceRecord(error))
        return FilesNotWritten(kExitSurfaceNotRun, "the test did not start");
      return kExitSurfaceNotRun;
    }
    walk.Journal = &journal;
  }
  WalkSurface(hooks, walk);
  if (walk.Journal != nullptr) {
    std::string error;
    if (journal.Records.empty()) {
      if (!RemoveJournal(journal, error)) WriteErrorLine(error);
    } else {
      CloseJournal(journal);
      ClearProgressBar(run.Meter);
      WriteErrorLine("the data of " + std::to_string(journal.Records.size()) +
                     " sectors in test are kept in the journal " + journal.Path +
                     " and go back at the next start with this card");
    }
  }
  ShowProgress(run, true);
  const bool finished = Surface.SurfaceLeft == 0;
  // Recovered sectors count as defective (not repaired) only when asked.
  const uint64_t countedDefective =
      Surface.DefectiveCount + (settings.RecoveredDefective ? Surface.RecoveredCount : 0);
  int code = SurfaceExitCode(finished, countedDefective, Surface.RepairedCount);
  const uint64_t tested = sectors - Surface.SurfaceLeft;
  if (!settings.Quiet) {
    Out(run, "Sectors tested: " + std::to_string(tested) + "\n");
    Out(run, "Defective sectors: " + std::to_string(Surface.DefectiveCount) + "\n");
    Out(run, "Repaired sectors: " + std::to_string(Surface.RepairedCount) + "\n");
    Out(run,
        "Recovered sectors: " + std::to_string(Surface.RecoveredCount) +
            (Surface.RecoveredCount == 0   ? ""
             : settings.RecoveredDefective ? " (failed, then read; counted as defective)"
                                           : " (failed, then read; not counted as defective)") +
            "\n");
    FinishZoneRecord();
    for (const std::string& line : ZoneLines(LastSurfaceRecord())) Out(run, line + "\n");
    Out(run, std::string("Result: ") + ResultLine(code, SelectedDriveGone()) + "\n");
  }
  ClearProgressBar(run.Meter);
  // The totals before the lines of files that could not be written.
  std::fflush(stdout);
  if (!FinishSurfaceRecord("")) code = FilesNotWritten(code, ResultLine(code, SelectedDriveGone()));
  if (settings.ProgressFd >= 0) {
    const std::string line =
        "end " + std::to_string(tested) + " " + std::to_string(Surface.DefectiveCount) + " " +
        std::to_string(Surface.RepairedCount) + " " + std::to_string(code) + "\n";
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
