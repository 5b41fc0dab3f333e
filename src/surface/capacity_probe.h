// The capacity probe (--probe-capacity): whether a card stores every sector
// it announces, and if not where its real edge is and what happens past it.
//
// Address-tagged sectors (each holds the run's number and its own address)
// are written at sector 0, at each power of two and at the last sector, each
// followed by a read of it and of every earlier tag; then the card's write
// cache is emptied (FLUSH CACHE, or where the card refuses it by rewriting
// 1024 other sectors with what they hold) and every tag read again, so that
// a cache cannot hide a wrap. Between the last good and the first bad probe
// a bisection finds the exact edge. Every sector is copied into a journal
// (probe_journal.h) before it is first written and written back at the end.
#pragma once

#include <cstdint>
#include <string>

enum class CapacityVerdict {
  Genuine,  // every sector announced holds its own data
  Wraps,    // writes from sector Edge on land on sectors from WrapTo on
  Drops,    // writes from Edge on are lost (reads give other data)
  Fails,    // reads or writes from Edge on fail
};

struct CapacityProbeResult {
  CapacityVerdict Verdict = CapacityVerdict::Genuine;
  uint64_t Announced = 0;  // sectors the card announces
  uint64_t Edge = 0;       // the first sector past the real capacity (Announced when genuine)
  uint64_t WrapTo = 0;
  uint64_t SectorsWritten = 0;  // every sector write the probe sent, the ones giving data back too
  uint64_t SectorsRead = 0;
  bool CacheFlushed = false;  // FLUSH CACHE was taken; else other sectors were rewritten
};

struct CapacityProbeSettings {
  std::string JournalFolder;  // where the journal is made
  std::string ReportFile;     // the verdict as JSON; empty: none
  bool Quiet = false;
};

// The one line of the verdict: "genuine: ...", "wraps at sector N to sector
// M: ...", "drops writes past sector N: ...", "fails past sector N: ...".
std::string CapacityVerdictLine(const CapacityProbeResult& result);
// The verdict as a JSON document (docs/capacity-probe.schema.json).
std::string CapacityVerdictJson(const CapacityProbeResult& result, int exitCode);
// The exit code of a verdict: 0, 24, 25 or 26.
int CapacityVerdictExitCode(CapacityVerdict verdict);

// Probes the drive Tool selects. The exit code: the verdict's, or
// kExitStartupFailure refused before anything was written (no IDENTIFY
// data, no LBA, no journal), kExitOutputFailed the report could not be
// written, kExitSurfaceNotRun stopped by a signal, the drive went away or
// its data could not all be given back (the journal is kept then).
// result, when given, receives the verdict.
int RunCapacityProbe(const CapacityProbeSettings& settings, CapacityProbeResult* result = nullptr);

// What names the card of these IDENTIFY data in a journal: its model,
// serial, sectors and how the selected drive is reached.
struct JournalCard;
JournalCard JournalCardOf(const uint8_t* identify);

// Gives back the sectors of the journals in folder that belong to the
// drive Tool selects (a run that was killed or lost its power), reading
// them back; a journal of another card is named and kept. True when none
// of this card is left; each step is a line on standard error.
bool RestoreCardJournals(const std::string& folder);
