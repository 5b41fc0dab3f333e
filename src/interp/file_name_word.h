// File names in command lines. Words end at blanks and there is no quoting,
// so a file name cannot hold a blank; the checks here refuse a line that
// looks like one rather than using the name's first word.
#pragma once

#include <cstdint>

// True, with a message, when a word follows word lastWord of the command
// line, whose word fileWord is a file name.
bool WordsFollowFileName(int16_t fileWord, int16_t lastWord);
