// The program's exit codes besides a script's own quit N.
#pragma once

constexpr int kExitNormal = 0;
constexpr int kExitNoSocketServices = 1;
constexpr int kExitStartupFailure = 2;
// A script ended on an error line, or its input ended while it waited for a key.
constexpr int kExitScriptFailed = 3;
// Standard output could not be written (a full disk, an I/O error).
constexpr int kExitOutputFailed = 4;
// A drive went away while the program ran (a card pulled out, its adapter
// removed), and nothing else made the end a failure.
constexpr int kExitDriveGone = 5;
