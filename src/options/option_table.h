// The command-line options as rows: each option's names, its value, its
// --help text and what the bash completion offers for its value. getopt's
// array, --help, the completion's word lists and the fuzzer's dictionary
// are all made from these rows.
#pragma once

#include <cstddef>

enum class OptionValue { None, Required, Optional };

// What the completion offers for the value.
enum class ValueCompletion {
  None,      // nothing (a number, a pattern)
  Words,     // the fixed words of Values
  Files,     // file names, and folders; with Values a glob they must match
  Devices,   // the disks of /dev
  Commands,  // the interpreter's keywords
  Drives,    // LOCATION=IMAGE[,KEY=VALUE]...
};

struct OptionRow {
  const char* Name;  // the long name without "--"
  char Letter;       // the short letter, or 0
  OptionValue Value;
  int Code;           // what getopt returns: the letter, or a code from 256
  const char* Shown;  // what --help shows after the long name ("=N", "[=MODE]")
  const char* Help;   // the --help text, every line ended by '\n'
  ValueCompletion Completion;
  const char* Values;  // the fixed values, separated by blanks (a glob for Files), or nullptr
};

// The rows in the order --help shows them.
struct OptionTable {
  const OptionRow* Rows;
  size_t Count;
};
OptionTable OptionRows();
