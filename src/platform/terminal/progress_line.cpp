/*
 * Keeps one line on standard error that is rewritten in place. The ProgressLine passed in
 * remembers whether text is shown and how wide it is, which a terminal without escape sequences
 * needs to blank it with spaces.
 */
#include "platform/terminal/progress_line.h"

#include <cstdio>

#include "platform/terminal/terminal_type.h"

namespace {
bool TakesSequences() {
  static const bool takes = EnvironmentTerminalTakesScreenSequences();
  return takes;
}
}  // namespace

// Marks the line as gone but only returns the erasing text; the caller must write it out.
std::string ProgressLineErase(ProgressLine& line) {
  if (!line.Shown) return "";
  const size_t width = line.Width;
  line.Shown = false;
  line.Width = 0;
  if (TakesSequences()) return "\r\033[K";
  return "\r" + std::string(width, ' ') + "\r";
}

void ShowProgressLine(ProgressLine& line, const std::string& text) {
  const size_t width = line.Shown ? line.Width : 0;
  std::string out;
  if (TakesSequences()) {
    out = "\r\033[K" + text;
  } else {
    // The new text, and spaces over what the old one was longer by.
    out = "\r" + text;
    // With 10 old and 7 new bytes, 3 spaces follow; repeating the text leaves the cursor at its
    // end.
    if (width > text.size()) out += std::string(width - text.size(), ' ') + "\r" + text;
  }
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
  line.Shown = true;
  line.Width = text.size();
}

void ClearProgressLine(ProgressLine& line) {
  const std::string erase = ProgressLineErase(line);
  if (erase.empty()) return;
  std::fputs(erase.c_str(), stderr);
  std::fflush(stderr);
}
