// The command-line options as rows: each option's names, its value, its
// --help text, what the bash completion offers for its value, its parse and
// how it is written back from ToolOptions. getopt's array, ParseOptions (a
// loop over the rows), --help, the completion's word lists, the fuzzer's
// dictionary and the command line of the surface test's workers are all made
// from these rows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "options/options.h"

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

struct OptionRow;
// What the parse knows of the option it reads: the value, the option as
// typed, what the checks of several options need (options.cpp).
struct OptionParse;
// Takes the option of row into options; false with the message of the
// refusal in error.
using OptionParser = bool (*)(const OptionRow& row, OptionParse& parse, ToolOptions& options,
                              std::string& error);
// Appends to args the option of row as options hold it ("--NAME",
// "--NAME=VALUE", once for each value), or nothing where they hold what no
// option gives.
using OptionWriter = void (*)(const OptionRow& row, const ToolOptions& options,
                              std::vector<std::string>& args);

struct OptionRow {
  const char* Name;  // the long name without "--"
  char Letter;       // the short letter, or 0
  OptionValue Value;
  int Code;           // what getopt returns: the letter, or a code from 256
  const char* Shown;  // what --help shows after the long name ("=N", "[=MODE]")
  const char* Help;   // the --help text, every line ended by '\n'
  ValueCompletion Completion;
  const char* Values;  // the fixed values, separated by blanks (a glob for Files), or nullptr
  OptionParser Parse;
  OptionWriter Write;
  // The option as a user gives it, its words separated by '\n' ("--batch=64",
  // "--drive\nmaster=a.img"), and what it needs before it in the same form
  // ("" for nothing): the options' tests parse them, write them back
  // (OptionArguments) and parse them again, and the option must change what
  // its needs alone give. A surface test's file takes its example from its
  // format's row.
  const char* Example = nullptr;
  const char* ExampleNeeds = "";
};

// The rows in the order --help shows them.
struct OptionTable {
  const OptionRow* Rows;
  size_t Count;
};
OptionTable OptionRows();
