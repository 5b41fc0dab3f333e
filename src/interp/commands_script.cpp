#include <iterator>
// The script language: counters, key input, arithmetic, echo, if blocks,
// jumps, starting scripts and clearing the screen.
#include <string>

#include "display/keyboard_state.h"
#include "drive/drive_state.h"
#include "interp/command_table.h"
#include "interp/interp_state.h"
#include "interp/report.h"
#include "interp/script_control.h"
#include "interp/script_labels.h"
#include "interp/words.h"
#include "platform/terminal/console.h"

namespace {
constexpr uint8_t kIfEqual = 0;
constexpr uint8_t kIfNotEqual = 1;
constexpr uint8_t kIfSkipping = 2;

bool IsNumber(const std::string& word, int32_t& value) {
  ParsedNumber number = ParseNumber(word);
  value = number.Value;
  return number.ErrorPosition == 0;
}

// Reads lines without running them up to the endif matching an if whose
// condition was false; nested if blocks are skipped whole. False when the
// script ends first or no script file is open.
bool SkipToMatchingEndif() {
  uint16_t depth = 1;
  std::string line;
  while (depth > 0) {
    if (!Interp.ScriptFile.ReadLine(line)) return false;
    std::string word = GetParameter(line, 0);
    if (word == "if") {
      ++depth;
    } else if (word == "endif") {
      --depth;
    }
  }
  return true;
}
}  // namespace

void CmdStopErr() {
  std::string word = Word(1);
  if (word.empty()) {
    if (!ScriptRunning())
      ConsoleWriteLine("StopOnError Count is " + std::to_string(Interp.StopErrCount));
    return;
  }
  int32_t value = 0;
  if (IsNumber(word, value)) {
    Interp.StopErrCount = value;
  } else {
    Interp.StopErrCount = 1;
    Interp.CommandStatus = StatusInvalidParameter;
  }
}

// A negative count would make every data wait succeed at once, whatever the
// drive says, so it is refused; 0 is allowed and fails visibly.
void CmdTimeout() {
  std::string word = Word(1);
  if (word.empty()) {
    ConsoleWriteLine("Current Timeout Count is " + std::to_string(Drive.TimeoutCount));
    return;
  }
  int32_t value = NumberWord(1);
  if (value < 0) {
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  Drive.TimeoutCount = value;
}

void CmdIncrement() {
  std::string word = Word(1);
  if (word.empty()) {
    ConsoleWriteLine("Increment Mode is : " + std::to_string(Drive.IncrementMode));
    return;
  }
  int32_t value = 0;
  if (IsNumber(word, value) && (value == 0 || value == 1)) {
    Drive.IncrementMode = static_cast<uint8_t>(value);
  } else {
    Drive.IncrementMode = 1;
    Interp.CommandStatus = StatusInvalidParameter;
  }
}

// One key code; the second code of an extended key stays waiting.
void CmdPause() { Keyboard.LastKey = static_cast<uint8_t>(ReadKey()); }

namespace {
void StoreResult(uint32_t value) {
  Interp.MulResult = static_cast<int32_t>(value);
  if (!ScriptRunning()) ConsoleWriteLine(std::to_string(Interp.MulResult));
}

uint32_t LowWord(int16_t n) { return static_cast<uint16_t>(NumberWord(n)); }
}  // namespace

void CmdAdd() { StoreResult(LowWord(1) + LowWord(2)); }
void CmdMul() { StoreResult(LowWord(1) * LowWord(2)); }

// Every word followed by a blank, up to and including the first empty one.
void CmdEcho() {
  std::string text;
  for (int16_t n = 1;; ++n) {
    std::string word = Word(n);
    text += word;
    text += ' ';
    if (word.empty()) break;
  }
  // Script text may hold any byte: on a terminal it is shown like drive bytes.
  ConsoleWriteDeviceText(text);
  ConsoleWriteLine();
}

void CmdIf() {
  std::string left = Word(1);
  std::string op = Word(2);
  std::string right = Word(3);
  if (op == "=") {
    Interp.IfState = kIfEqual;
  } else if (op == "<>" || op == "!=") {
    Interp.IfState = kIfNotEqual;
  } else {
    // A mistyped operator such as "==" must not run the guarded lines.
    AbandonScript();
    return;
  }
  bool equal = left == right;
  if ((Interp.IfState == kIfEqual && !equal) || (Interp.IfState == kIfNotEqual && equal)) {
    Interp.IfState = kIfSkipping;
  }
  if (Interp.IfState != kIfSkipping) return;
  if (!SkipToMatchingEndif()) {
    AbandonScript();
    return;
  }
  SettleScriptPosition();
}

void CmdGoto() {
  std::string target = Word(1);
  if (target.empty() || !ScriptRunning()) return;
  // On the script's last line the loop has closed the file already; the jump
  // still has to happen, so the script is opened again.
  if (!EnsureScriptOpen() || !SeekLabel(target)) {
    AbandonScript();
    return;
  }
  SettleScriptPosition();
}

// A run in a running script replaces it; when the new file cannot be opened
// the old one is gone as well, so the loop goes back to the console.
void CmdRun() {
  Interp.ScriptFileName = Word(1);
  if (!OpenScriptFile(Interp.ScriptFileName)) {
    Interp.ScriptFile.Close();
    Interp.ScriptActive = false;
    Interp.CommandStatus = StatusInvalidParameter;
    return;
  }
  Interp.ScriptActive = true;
}

void CmdClearScreen() { ClearScreen(); }

// The commands of this file: keywords, code, procedure and help page.
namespace {
const CommandRow kScriptRows[] = {
    {"stoperr", 17, CmdStopErr,
     "Usage  : 'stoperr [Count]'\n"
     "Action : Sets the StopOnError Count, which scripts read as @stoperr.\n"
     "         If no Parameter is specified the current count is displayed.\n"},
    {"timeout", 18, CmdTimeout,
     "Usage  : 'timeout [Count]'\n"
     "Action : Sets the number of status polls of the data waits (default 20000).\n"
     "         Negative numbers are rejected. With 0 the data waits do not wait:\n"
     "         a read passes only on a drive ready at once, a write ends in Timeout.\n"
     "         If no Parameter is specified the current count is displayed.\n"},
    {"pause", 19, CmdPause,
     "Usage  : 'pause'\n"
     "Action : Waits for one key and keeps it in @inputchar (0 for an extended\n"
     "         key). Waits also while a script runs.\n"},
    {"add", 20, CmdAdd,
     "Usage  : 'add <A> <B>'\n"
     "Action : Adds the 16 bit values <A> and <B> and keeps the sum in @mulresult.\n"
     "         The sum is displayed at the console.\n"},
    {"mul", 21, CmdMul,
     "Usage  : 'mul <A> <B>'\n"
     "Action : Multiplies the 16 bit values <A> and <B> and keeps the product in\n"
     "         @mulresult. The product is displayed at the console.\n"},
    {"echo", 22, CmdEcho,
     "Usage  : 'echo [Words]'\n"
     "Action : Displays the words, each followed by a blank, up to the first\n"
     "         empty word (two blanks in a row). Also while a script runs.\n"},
    {"if", 31, CmdIf,
     "Usage  : 'if <Word> [ = | <> | != ] <Word>'\n"
     "Action : Compares the two words as text. If the condition is false the\n"
     "         script lines up to the matching 'endif' are skipped.\n"},
    {"increment inc", 33, CmdIncrement,
     "Usage  : 'increment [ 0 | 1 ]'\n"
     "Action : Sets the Increment Mode. 1 : the address advances after each\n"
     "         sector, 0 : every sector is read or written at the same address.\n"
     "         If no Parameter is specified the current mode is displayed.\n"},
    {"goto", 40, CmdGoto,
     "Usage  : 'goto <Name>'\n"
     "Action : Continues the script after the line 'label <Name>'.\n"
     "         At the console this command does nothing.\n"},
    {"run", 41, CmdRun,
     "Usage  : 'run <Filename>'\n"
     "Action : Runs the script file <Filename> from its first line. A running\n"
     "         script is replaced.\n"},
    {"input", 42, CmdPause,
     "Usage  : 'input'\n"
     "Action : Waits for one key and keeps it in @inputchar (0 for an extended\n"
     "         key). Waits also while a script runs.\n"},
    {"clrscreen", 43, CmdClearScreen,
     "Usage  : 'clrscreen'\n"
     "Action : Clears the screen.\n"},
};
}  // namespace

const CommandGroup kScriptCommands = {kScriptRows, std::size(kScriptRows)};
