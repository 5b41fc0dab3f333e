/*
 * Refuses a command line in which another word follows the file name, by testing the word after
 * lastWord and quoting both words in the message.
 */
#include "interp/file_name_word.h"

#include <string>

#include "interp/words.h"
#include "platform/terminal/console.h"

namespace {
void ShowBlankInName(int16_t fileWord, int16_t extraWord) {
  ConsoleWrite(" '");
  ConsoleWriteDeviceText(Word(fileWord));
  ConsoleWrite("' is followed by '");
  ConsoleWriteDeviceText(Word(extraWord));
  ConsoleWriteLine("': a file name ends at the first blank");
}
}  // namespace

bool WordsFollowFileName(int16_t fileWord, int16_t lastWord) {
  const auto next = static_cast<int16_t>(lastWord + 1);
  if (Word(next).empty()) return false;
  ShowBlankInName(fileWord, next);
  return true;
}
