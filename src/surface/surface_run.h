// The surface test from the command line (--surface-test): no menu, no
// question; failing sectors and the totals on standard output, a progress
// line on standard error when it is a terminal, and an exit code that says
// what was found.
#pragma once

#include <string>
#include <vector>

#include "surface/progress_meter.h"
#include "surface/surface_resume.h"
#include "surface/surface_walk.h"

struct SurfaceRunSettings {
  SurfaceWalkSettings Walk;
  // Walk.Batch came from --batch: a batch the card cannot take is cut to
  // its most with a line that says so (the default is cut without one).
  bool BatchGiven = false;
  bool Repair = false;
  // Recovered sectors (failed, then read) count as defective for the exit
  // code (--recovered-defective).
  bool RecoveredDefective = false;
  // The zones' size in sectors (--zone-size); 0: 1 % of the card.
  uint64_t ZoneSectors = 0;
  bool Quiet = false;  // failing sectors and errors only
  ProgressStyle Progress = ProgressStyle::Bar;
  // The sectors tested: FirstSector to LastSector (LBAs, both included);
  // without LastSectorGiven to the card's last.
  uint64_t FirstSector = 0, LastSector = 0;
  bool LastSectorGiven = false;
  // --resume: the earlier test's report; the walk goes on where it
  // stopped, over its sectors, on the same card (by serial and sectors).
  const SurfaceResumePoint* Resume = nullptr;
  // A worker of a test of several cards writes its progress here for the
  // program that started it, one line at a time; -1: none.
  int ProgressFd = -1;
  // Where the nondestructive mode makes its journal.
  std::string JournalFolder;
};

// Tests the selected drive, writes the record's files and returns the
// exit code (kExitSurfaceClean ... kExitSurfaceNotRun).
int RunSurfaceTest(const SurfaceRunSettings& settings);

// The text of a failing sector's result: the error register's bit names,
// "timeout", or what the tool's own codes mean.
std::string SurfaceResultText(uint16_t result);

// The closing lines of the zones: the write mode's burst and sustained
// speed, the zones' count, size, median and slow ones, the slowest zones.
std::vector<std::string> ZoneLines(const SurfaceRecord& record);

// The exit code of a finished or stopped walk, from the counts.
int SurfaceExitCode(bool finished, uint64_t defective, uint64_t repaired);

// The same for a test's record, which the report carries with its result in
// one word: "clean", "repaired", "defective", "stopped" (a key, a signal or
// the drive's removal ended it; its end says which) or "not run".
int SurfaceRecordExitCode(const SurfaceRecord& record);
const char* SurfaceResultName(const SurfaceRecord& record);
