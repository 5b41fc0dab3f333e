// In-process fixture for the script and buffer commands: a fresh tool state,
// a recording console, and a temporary folder (also XDG_DATA_HOME) for
// script and data files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "drive/drive_state.h"
#include "interp/command_loop.h"
#include "interp/interp_state.h"
#include "interp/script_labels.h"
#include "support/test_console.h"
#include "support/test_environment.h"
#include "support/tool_globals.h"

class ScriptFixture : public testing::Test {
 protected:
  void SetUp() override {
    ForgetLabels();
    Drive.Access = DriveAccess::Ports;
  }
  void TearDown() override { Interp.ScriptFile.Close(); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    return Path(name);
  }

  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs one line as if typed at the console, and returns what it printed.
  std::string Run(const std::string& line) {
    console_.ClearOutput();
    Interp.LineFromScript = false;
    Interp.CommandLine = line;
    RunCommandLine();
    return console_.Output();
  }

  // Types the lines at the console and runs the loop until the input ends.
  std::string Session(std::initializer_list<std::string> lines) {
    console_.ClearOutput();
    for (const std::string& line : lines) console_.TypeLine(line);
    CommandLoop();
    return console_.Output();
  }

  // Runs a script file holding the bytes from the console, then returns what
  // the session printed.
  std::string RunScript(const std::string& bytes, std::initializer_list<std::string> after = {}) {
    std::string path = WriteFile("test.scr", bytes);
    console_.ClearOutput();
    console_.TypeLine("run " + path);
    for (const std::string& line : after) console_.TypeLine(line);
    CommandLoop();
    return console_.Output();
  }

  TestFolder folderOwner_{"scripts", true};
  const std::string folder_ = folderOwner_.Path();
  WiredTool wired_;
  TestConsole console_;
};

// The prompt the loop prints before each console line.
inline const std::string kPrompt = "\r\n>>";
inline const std::string kInvalid = " Invalid Parameter to command \n";
