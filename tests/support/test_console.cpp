#include "support/test_console.h"

#include <regex>

TestConsole::TestConsole() { SetConsole(this); }
TestConsole::~TestConsole() { SetConsole(nullptr); }

std::string TestConsole::Text() const {
  static const std::regex markers(R"(\{(CLS|EOL|GOTO \d+,\d+)\})");
  return std::regex_replace(output_, markers, "");
}

void TestConsole::Write(std::string_view text) {
  output_.append(text);
  for (char c : text)
    if (c == '\n' && row_ < kScreenRows) ++row_;
}

void TestConsole::WriteDeviceText(std::string_view bytes) { output_.append(bytes); }

void TestConsole::WriteProgress(std::string_view text) {
  output_.append(text);
  output_.append("{EOL}\r");
}

bool TestConsole::ReadLine(std::string& line) {
  // A key that was only tested becomes the start of the next line.
  if (!keys_.empty()) {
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
