// The surface test's state: its settings (repair, the files it writes at
// the end and the bad-sector list's unit), its counters and the record of
// the last test.
#pragma once

#include <cstdint>

#include "platform/files/report_files.h"
#include "surface/surface_report.h"

struct SurfaceState {
  bool RepairWanted = false;
  uint64_t DefectiveCount = 0;
  uint64_t RepairedCount = 0;
  // Sectors that failed and then read on a re-read; with
  // RecoveredCountsDefective they count as defective for the exit code.
  uint64_t RecoveredCount = 0;
  bool RecoveredCountsDefective = false;
  // The zones' size in sectors (--zone-size); 0: 1 % of the card.
  uint64_t ZoneSectors = 0;
  // The sectors the surface walk has still to check.
  uint64_t SurfaceLeft = 0;
  // Told each new count of SurfaceLeft (the interpreter's loop count
  // follows it); nullptr: nobody follows it.
  void (*FollowLeft)(uint64_t left) = nullptr;
  // Files the surface test writes when it ends (--report, --bad-sectors,
  // --map); empty: not wanted.
  ReportFiles Reports;
  // The bad-sector list's unit in bytes (--block-size): 512, 1024, 2048 or
  // 4096.
  uint16_t BadBlockSize = 512;
  // The menu's surface tests whose walk began (one that stopped before, with
  // no drive or no sectors, is not one).
  uint32_t WalksStarted = 0;
  // What the last surface test did, from its start to its end.
  SurfaceRecord Record;
};

extern SurfaceState Surface;
