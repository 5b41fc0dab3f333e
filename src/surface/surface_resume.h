// A surface test that goes on where an earlier one stopped (--resume): what
// its JSON report holds of the card, where the walk stopped and what it
// found, read back so that the new report covers the whole test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "surface/surface_report.h"

struct SurfaceResumePoint {
  std::string Serial;    // the card's, as IDENTIFY gave it
  uint64_t Sectors = 0;  // the sectors of the geometry tested
  SurfaceMode Mode = SurfaceMode::Verify;
  uint64_t FirstSector = 0, LastSector = 0, NextSector = 0;
  uint64_t Defective = 0, Repaired = 0;
  uint64_t WalkMicros = 0;
  uint64_t Histogram[kTimeClasses] = {};
  std::vector<TimedSector> Slowest;
  std::vector<FailingSector> Failing;
};

// Reads the report at path (a regular file, by the tool's file rule): false
// with the reason, naming the file, when it cannot be read, is not a
// surface test's report or leaves nothing to test.
bool ReadSurfaceResumePoint(const std::string& path, SurfaceResumePoint& point, std::string& error);

// Parses a report's text; the same reasons, without the file's name.
bool ParseSurfaceResumePoint(const std::string& text, SurfaceResumePoint& point,
                             std::string& error);
