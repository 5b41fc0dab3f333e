// The program's exit codes besides a script's own quit N.
#pragma once

constexpr int kExitNormal = 0;
constexpr int kExitNoSocketServices = 1;
// A refusal before anything was sent to a drive (an option, a file, an image,
// a device), whatever the mode.
constexpr int kExitStartupFailure = 2;
// A script ended on an error line, or its input ended while it waited for a key.
constexpr int kExitScriptFailed = 3;
// Standard output could not be written (a full disk, an I/O error).
constexpr int kExitOutputFailed = 4;
// A drive went away while the program ran (a card pulled out, its adapter
// removed), and nothing else made the end a failure.
constexpr int kExitDriveGone = 5;
// The surface test run from the command line (--surface-test); with several
// cards, the worst of them (SurfaceExitRank).
constexpr int kExitSurfaceClean = 0;       // no defective sector found
constexpr int kExitSurfaceRepaired = 21;   // defective sectors found, every one repaired
constexpr int kExitSurfaceDefective = 22;  // defective sectors left
constexpr int kExitSurfaceNotRun = 23;     // stopped, the drive lost, or IDENTIFY failed
// The capacity probe (--probe-capacity): 0 a genuine card, else how it
// fails past its real edge.
constexpr int kExitProbeWraps = 24;  // writes past the edge land on lower sectors
constexpr int kExitProbeDrops = 25;  // writes past the edge are lost
constexpr int kExitProbeFails = 26;  // reads or writes past the edge fail
// --health: the verdict of the card's SMART (good is 0).
constexpr int kExitHealthGood = 0;
constexpr int kExitHealthWarning = 27;  // attributes past a threshold, or a part unread
constexpr int kExitHealthFailing = 28;  // a threshold exceeded: the card is failing
constexpr int kExitHealthNoSmart = 29;  // no SMART, switched off, or none of it answered
// 128 + S: ended by signal S.
constexpr int kExitSignalBase = 128;
