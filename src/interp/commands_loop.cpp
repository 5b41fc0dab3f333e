#include <cctype>
#include <iterator>
#include <string>

#include "interp/command_table.h"
#include "interp/interp_state.h"
#include "interp/script_failure.h"
#include "interp/words.h"

namespace {
// A sign, then decimal digits or "$" and hexadecimal digits, of any length:
// a number to the user even where it is too large for 32 bits.
bool LooksLikeNumber(const std::string& word) {
  size_t i = (!word.empty() && (word[0] == '+' || word[0] == '-')) ? 1 : 0;
  bool hex = i < word.size() && word[i] == '$';
  if (hex) ++i;
  if (i == word.size()) return false;
  for (; i < word.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(word[i])) &&
        !(hex && std::isxdigit(static_cast<unsigned char>(word[i]))))
      return false;
  }
  return true;
}
}  // namespace

// quit and q end the program. An optional number becomes the exit code, so a
// script can tell its caller how a test went: 0 to 255 as given, any other
// number 255 (one too large for 32 bits included); no word or a word that is
// not a number leaves it 0, or 3 when a drive command of a script failed
// and no line looked at @ataerror after it.
void CmdQuit() {
  Interp.CommandStatus = StatusQuit;
  std::string word = Word(1);
  if (word.empty()) {
    Interp.ExitCode = ExitCodeOfUncheckedFailure();
    return;
  }
  ParsedNumber number = ParseNumber(word);
  if (number.ErrorPosition != 0) {
    Interp.ExitCode = LooksLikeNumber(word) ? 255 : ExitCodeOfUncheckedFailure();
    return;
  }
  Interp.ExitCode = (number.Value >= 0 && number.Value <= 255) ? number.Value : 255;
}

void CmdNothing() {}

// The commands of this file: keywords, code, procedure and help page.
namespace {
const CommandRow kLoopRows[] = {
    {"endif", 30, CmdNothing,
     "Usage  : 'endif'\n"
     "Action : Closes the block of an 'if' command in a script.\n"},
    {"quit q", 37, CmdQuit,
     "Usage  : 'quit [Code]'\n"
     "Action : Ends the program with exit code [Code] (0 if not specified).\n"},
    {"label", 39, CmdNothing,
     "Usage  : 'label <Name>'\n"
     "Action : Marks a place in a script for 'goto <Name>'.\n"},
};
}  // namespace

const CommandGroup kLoopCommands = {kLoopRows, std::size(kLoopRows)};
