#include "core/tool_state.h"
#include "interp/commands.h"
#include "interp/words.h"

// quit and q end the program. An optional number becomes the exit code, so a
// script can tell its caller how a test went: 0 to 255 as given, any other
// number 255; no word or a word that is not a number leaves it 0.
void CmdQuit() {
  Tool.CommandStatus = StatusQuit;
  std::string word = Word(1);
  if (word.empty()) return;
  ParsedNumber number = ParseNumber(word);
  if (number.ErrorPosition != 0) return;
  Tool.ExitCode = (number.Value >= 0 && number.Value <= 255) ? number.Value : 255;
}

void CmdNothing() {}
