// The longest line the tool takes anywhere: typed at the console, read from a
// script or text file, kept in the history, or built from a command's words.
// Longer lines are cut to it.
#pragma once

#include <cstddef>

inline constexpr size_t kMaxLineLength = 255;
