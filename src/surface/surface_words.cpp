/*
 * Maps the surface test's outcomes, end states and exit codes to fixed wording. RepairOutcomeOf
 * goes first for a repair: it turns the read-back result into a RepairOutcome, which RepairWord
 * then names. The words are string literals, so callers may keep the pointers and must not free
 * them.
 */
#include "surface/surface_words.h"

#include "drive/exit_codes.h"
#include "drive/waits.h"

const char* RepairWord(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::NotWanted:
      return "not wanted";
    case RepairOutcome::RewriteOk:
      return "rewrite ok";
    case RepairOutcome::RewriteFailed:
      return "rewrite failed";
    case RepairOutcome::NotDone:
      return "not done, the drive went away";
  }
  // Reached by a value that has no case above; without it the function would end without returning
  // a value.
  return "not wanted";
}

RepairOutcome RepairOutcomeOf(uint16_t readBackResult) {
  // Only ResultDriveGone is told apart from the other nonzero results, so a new result code counts
  // as a failed rewrite.
  return readBackResult == 0                 ? RepairOutcome::RewriteOk
         : readBackResult == ResultDriveGone ? RepairOutcome::NotDone
                                             : RepairOutcome::RewriteFailed;
}

const char* EndWord(SurfaceEnd end) {
  switch (end) {
    case SurfaceEnd::NotStarted:
      return "not started";
    case SurfaceEnd::Finished:
      return "finished";
    case SurfaceEnd::StoppedByKey:
      return "stopped by a key";
    case SurfaceEnd::StoppedByEsc:
      return "stopped by ESC";
    case SurfaceEnd::DeviceRemoved:
      return "device removed";
    case SurfaceEnd::NoAnswer:
      return "no answer";
    case SurfaceEnd::Interrupted:
      return "interrupted";
  }
  return "not started";
}

const char* EndOnMap(SurfaceEnd end) {
  switch (end) {
    case SurfaceEnd::Finished:
      return "complete";
    case SurfaceEnd::StoppedByEsc:
      return "stopped by ESC, incomplete";
    case SurfaceEnd::DeviceRemoved:
      return "device removed, incomplete";
    case SurfaceEnd::NoAnswer:
      return "no answer from the drive, incomplete";
    case SurfaceEnd::Interrupted:
      return "interrupted, incomplete";
    // NotStarted lands here along with StoppedByKey, and so would a new SurfaceEnd value until it
    // gets a case.
    default:
      return "stopped by a key, incomplete";
  }
}

const char* ResultLine(int code, bool cardGone) {
  switch (code) {
    case kExitSurfaceClean:
      return "no defective sector";
    case kExitSurfaceRepaired:
      return "defective sectors found, every one repaired";
    case kExitSurfaceDefective:
      return "defective sectors left";
    // cardGone matters only here: the three results above read the same whether or not the card
    // went.
    default:
      // A removal ends the walk as a stop does; the user is told which.
      return cardGone ? "the test was stopped: the card is gone" : "the test was stopped";
  }
}

const char* ResultShort(int code) {
  switch (code) {
    case kExitSurfaceClean:
      return "no defective sector";
    case kExitSurfaceRepaired:
      return "all repaired";
    case kExitSurfaceDefective:
      return "defective left";
    default:
      // Callers must test for nullptr before printing; ResultLine gives its stopped wording for
      // the same codes.
      return nullptr;
  }
}
