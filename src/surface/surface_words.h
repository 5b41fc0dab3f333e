// The surface test's words for what happened, in one place: a sector's
// repair, how a test ended and what its result says, as its lines, its
// report, its map and the table of several cards give them.
#pragma once

#include <cstdint>

#include "surface/surface_report.h"

// A failing sector's repair: "rewrite ok", "rewrite failed", "not wanted",
// "not done, the drive went away".
const char* RepairWord(RepairOutcome outcome);
// The repair a read back after the rewrite gives: 0 ok, ResultDriveGone
// not done, any other failed.
RepairOutcome RepairOutcomeOf(uint16_t readBackResult);

// How the test ended, as the report names it ("finished", "stopped by
// ESC", ...) and as the map's title does ("complete", "stopped by ESC,
// incomplete", ...).
const char* EndWord(SurfaceEnd end);
const char* EndOnMap(SurfaceEnd end);

// A surface test's result code in words: the run's result line ("defective
// sectors found, every one repaired"; for a stopped test whether the card
// went), and the short form of the table of several cards ("all
// repaired"), nullptr for a code that is not a surface test's own result.
const char* ResultLine(int code, bool cardGone);
const char* ResultShort(int code);
