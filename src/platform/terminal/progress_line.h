// A progress line that stands on a terminal (standard error) and is
// rewritten in place. Where the terminal takes screen sequences it is
// cleared with ESC [ K; a "dumb" one (or one TERM does not name) gets no
// escape at all: the old line is overwritten with spaces.
#pragma once

#include <cstddef>
#include <string>

struct ProgressLine {
  bool Shown = false;  // a progress line stands on the terminal
  size_t Width = 0;    // its length
};

// What takes the shown line back, leaving the cursor at the start of an
// empty line; empty when none is shown.
std::string ProgressLineErase(ProgressLine& line);

// Writes text (printable ASCII) over the shown line to standard error and
// flushes it.
void ShowProgressLine(ProgressLine& line, const std::string& text);

// Takes the shown line back on standard error.
void ClearProgressLine(ProgressLine& line);
