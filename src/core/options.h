// The command-line options of vata: the three start-up settings of the tool
// and the hardware it runs against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emu/emulation.h"

struct ToolOptions {
  bool CommandMode = false;
  uint8_t AccessMode = 1;  // 1 Socket Services, 0 direct ports
  std::string StartupScript;
  bool HostPorts = false;  // the host's real ports instead of emulated channels
  EmulationConfig Emulation;
  bool LockPatternGiven = false;
  uint8_t LockPattern[5] = {};
  // Files the surface test writes: its JSON report, the sectors it could
  // not repair, its map.
  std::string ReportFile;
  std::string BadSectorsFile;
  std::string MapFile;
  bool ShowHelp = false;
  bool ShowVersion = false;
  // One-shot use: command lines run as a script before the program ends, and
  // the IDENTIFY data printed for another program to read.
  std::vector<std::string> ExecuteLines;
  bool PrintIdentify = false;
};

// Reads argv into options (GNU style: "--opt=value" and "--opt value", "--"
// ends the options, at most one positional argument). False with a message
// for the user in error.
bool ParseOptions(int argc, char** argv, ToolOptions& options, std::string& error);

// The text --help prints.
std::string OptionsUsage();
