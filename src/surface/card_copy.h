// Backups and restores from the command line (--backup, --restore): the
// card's sectors copied into a file, or a file's onto the card, by LBA, in
// the largest commands the drive and the way it is reached take. A batch
// that fails is done again one sector a command, so that every failing
// sector is found and named; a backup writes an unreadable sector as zeros
// and goes on.
#pragma once

#include <cstdint>
#include <string>

#include "surface/progress_meter.h"

struct CardCopySettings {
  bool Restore = false;  // false: a backup
  std::string File;
  // The sectors copied (LBAs, both included); without them the whole card,
  // and for a restore with FirstSectorGiven alone as many as the file holds.
  uint64_t FirstSector = 0, LastSector = 0;
  bool FirstSectorGiven = false, LastSectorGiven = false;
  // A restore writes a file whose size is not that of the sectors it
  // covers: as much of it as fits, its last part sector filled with zeros.
  bool ForceSize = false;
  bool Quiet = false;  // failing sectors and errors only
  ProgressStyle Progress = ProgressStyle::None;
};

// Copies between the drive Tool selects and the file; the exit code:
// kExitNormal every sector copied, kExitSurfaceDefective sectors that could
// not be read (written as zeros) or written, kExitStartupFailure refused
// before a sector was copied, kExitOutputFailed the backup's file could not
// be written, kExitSurfaceNotRun the drive went away or did not answer.
// A backup's file is written under a temporary name and named at the end:
// a backup that did not end leaves no file. A signal to end the program
// stops the copy after the command in progress.
int RunCardCopy(const CardCopySettings& settings);
