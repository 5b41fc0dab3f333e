// The interpreter's state: the line being run and its status, the repeat
// and result variables, the running script and the buffer's offset and
// data file.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files/text_file.h"

constexpr int kFileWindowSize = 16384;  // lb and sb work in the first 16 KB only

// CommandStatus values.
constexpr int16_t StatusUnknownCommand = -1;
constexpr int16_t StatusInvalidParameter = -2;
constexpr int16_t StatusDone = 0;
constexpr int16_t StatusQuit = 1;
constexpr int16_t StatusScriptNotOpened = 50;

// The file a script's lines were read from, as the label index knows it
// (script_labels.cpp): same device, inode, size, change and modification
// time, the same lines.
struct ScriptFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = -1;
  timespec Modified{};
  timespec Changed{};

  bool operator==(const ScriptFileIdentity& other) const {
    return Device == other.Device && Inode == other.Inode && Size == other.Size &&
           Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
           Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
  }
};

struct ScriptLabelLine {
  long After;        // read position of the line that follows
  std::string Line;  // kept only for lines whose words depend on @ variables
};

// The running script's label lines and their positions, for goto.
struct ScriptLabelIndex {
  bool Valid = false;
  ScriptFileIdentity Identity;
  std::vector<ScriptLabelLine> Lines;                  // in file order
  std::unordered_map<std::string, size_t> FirstPlain;  // label word -> index
  std::vector<size_t> Variable;                        // indices, ascending
};

// The last time the script's path was found to lead to the lines read
// (script_control.cpp): asked of the system again only after this program
// wrote a file or a tenth of a second later.
struct ScriptLinesConfirmed {
  bool Valid = false;
  std::string Path;
  struct stat Opened {};
  uint64_t Changes = 0;
  std::chrono::steady_clock::time_point At;
};

struct InterpState {
  std::string CommandLine;
  int16_t CommandStatus = 0;
  // Repetitions of the next repeatable command; the menu's surface test
  // counts its sectors down in it too.
  int32_t LoopCount = 1;
  int32_t StopErrCount = 0;
  int32_t MulResult = 0;
  int ExitCode = 0;  // set by quit N

  // The running script.
  bool ScriptActive = false;
  std::string ScriptFileName;
  TextFile ScriptFile;
  uint8_t IfState = 0;                      // 0 test equality, 1 inequality, 2 skipping
  bool LineFromScript = false;              // the line being run was read from ScriptFile
  long ScriptLineNumber = 0;                // that line's number in its script
  std::string ScriptLineFileName;           // and the script's name
  std::vector<std::string> ScriptFailures;  // the first scripts that ended on an error line
  size_t ScriptFailureCount = 0;            // and how many did
  // The last failed drive command of a script that no later line looked at
  // (@ataerror), as its line on standard error; empty when there is none.
  std::string UncheckedDriveFailure;
  // A C/H/S transfer on the start-up geometry said so (once a run).
  bool DefaultGeometrySaid = false;
  // The whole count of the last verify under lba 1 (up to 65,536).
  uint32_t WideVerifyCount = 0;

  // What the script's helpers keep between lines: the lines of the script
  // that ended (run again, it needs no new reading while its file is
  // unchanged), the last check of that, and the index of its label lines.
  TextFile ClosedScript;
  ScriptLinesConfirmed Confirmed;
  ScriptLabelIndex Labels;

  // The buffer's offset and data file.
  uint16_t BufferOffset = 0;
  std::string FileName;
};

extern InterpState Interp;

// Gives every part of the tool's state its start-up value: the drive's, the
// surface test's, the console's and the interpreter's (closing a running
// script), and allocates the TransferBuffer the first time it is called.
void ResetToolState();
