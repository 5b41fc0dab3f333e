// The ways the program reaches a drive, one row each: which options choose
// it, how it is opened (with its checks), what it sets in the drive state, the warning
// it has at start-up, where its notices go, what it gives back at the end
// and whether a drive went away. Start-up opens the first row the options
// choose (a row may hand over to the next); the emulated hardware, for a
// run that names no device, is the last. A new way is its own files, its row at the end of its
// *_access.cpp (here, for a way of a few lines) and its name in the table.
#pragma once

#include <string>

#include "emu/emulation.h"
#include "options/options.h"

struct DriveWay {
  const char* Name;
  bool (*Chosen)(const ToolOptions& options);
  // Opens the way and puts it under the register layer; false with a
  // message for the user, before anything is touched, or false with none:
  // the next row the options choose is tried (the pass-through hands a
  // device that takes no ATA command to the SCSI way so).
  bool (*Open)(const ToolOptions& options, std::string& error);
  // The rest may be nullptr: nothing to do. Each does nothing for a way
  // that was not opened.
  void (*Apply)();                   // Tool's settings (its words too), after ResetToolState
  std::string (*StartupWarning)();   // after Apply; empty: none
  void (*NoticesToStandardError)();  // standard output carries data (--identify)
  void (*Discard)();                 // a failed start-up: what the way made for this run goes
  void (*Finish)();                  // gives back what the program changed, once
  bool (*DriveWentAway)();
};

// A way's line for the user: on standard error when standard output
// carries data (toStandardError), else a console line of its own, also
// after a " Fail" left open.
void WriteWayNotice(const std::string& line, bool toStandardError);

// The emulated hardware the options describe, for the emulation's row.
void SetEmulationConfig(const EmulationConfig& config);

// Opens the way the options choose.
bool OpenDriveWay(const ToolOptions& options, std::string& error);
// These call the rows' steps in the table's order.
void ApplyDriveWays();
// Each warning of the ways, "warning: " and the text, on standard error
// (after ConsoleFlush when flushFirst).
void WriteDriveWayWarnings(bool flushFirst);
void DriveWayNoticesToStandardError();
void DiscardDriveWays();
void FinishDriveWays();
bool DriveWayDriveWentAway();
