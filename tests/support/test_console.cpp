/*
 * Feeds queued lines and keys to the tool and collects what it writes. All output lands in one
 * record in order, screen operations as markers that Text strips again, while plain and device
 * text are also kept apart. The cursor row is followed only through Write, ClearScreen and GotoXY.
 */
#include "support/test_console.h"

#include <cctype>

namespace {
// The length of the screen marker ({CLS}, {EOL}, {GOTO c,r}) at position i, or 0.
size_t MarkerLength(const std::string& text, size_t i) {
  for (const char* fixed : {"{CLS}", "{EOL}"})
    if (text.compare(i, 5, fixed) == 0) return 5;
  if (text.compare(i, 6, "{GOTO ") != 0) return 0;
  size_t j = i + 6;
  auto digits = [&] {
    size_t start = j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    return j > start;
  };
  // Each digits call moves j past a number and fails if there is none. For "{GOTO 1,24}" at
  // position 0, j ends on the brace at 10 and the length is 11.
  if (!digits() || j >= text.size() || text[j++] != ',' || !digits()) return 0;
  if (j >= text.size() || text[j] != '}') return 0;
  return j + 1 - i;
}
}  // namespace

TestConsole::TestConsole() { SetConsole(this); }
TestConsole::~TestConsole() { SetConsole(nullptr); }

std::string TestConsole::Text() const {
  std::string text;
  for (size_t i = 0; i < output_.size();) {
    size_t marker = MarkerLength(output_, i);
    if (marker > 0) {
      i += marker;
    } else {
      text.push_back(output_[i++]);
    }
  }
  return text;
}

void TestConsole::Write(std::string_view text) {
  output_.append(text);
  ownText_.append(text);
  // The row stops at kScreenRows, as on a screen that scrolls at its last line.
  for (char c : text)
    if (c == '\n' && row_ < kScreenRows) ++row_;
}

void TestConsole::WriteDeviceText(std::string_view bytes) {
  output_.append(bytes);
  deviceText_.append(bytes);
}

void TestConsole::WriteProgress(std::string_view text) {
  output_.append(text);
  output_.append("{EOL}\r");
}

bool TestConsole::ReadLine(std::string& line) {
  // A key that was only tested becomes the start of the next line.
  if (!keys_.empty()) {
    // All waiting keys are taken at once: keys "y" and a queued line "es" give "yes".
    line = keys_;
    keys_.clear();
    if (!lines_.empty()) {
      line += lines_.front();
      lines_.pop_front();
    }
    return true;
  }
  if (lines_.empty()) return false;
  line = lines_.front();
  lines_.pop_front();
  return true;
}

bool TestConsole::KeyWaiting() { return !keys_.empty(); }

int TestConsole::ReadKey() {
  if (keys_.empty()) return -1;
  // Without the cast, a byte of FFh could come back as -1, which means no key.
  int key = static_cast<unsigned char>(keys_.front());
  keys_.erase(0, 1);
  return key;
}

void TestConsole::ClearScreen() {
  output_.append("{CLS}");
  row_ = 1;
}
void TestConsole::ClearToEndOfLine() { output_.append("{EOL}"); }
void TestConsole::GotoXY(int column, int row) {
  output_.append("{GOTO " + std::to_string(column) + "," + std::to_string(row) + "}");
  row_ = row;
}
