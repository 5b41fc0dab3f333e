// A console for tests: typed lines and keys come from strings, and everything
// written is recorded. Screen operations are recorded as readable markers so
// that tests can check where the tool clears and moves the cursor.
#pragma once

#include <deque>
#include <string>

#include "platform/terminal/console.h"

class TestConsole : public ConsoleBackend {
 public:
  // Installs itself as the console for its lifetime.
  TestConsole();
  ~TestConsole() override;

  void TypeLine(const std::string& line) { lines_.push_back(line); }
  void PressKeys(const std::string& keys) { keys_.append(keys); }

  // Everything written so far; screen operations appear as {CLS}, {EOL},
  // {GOTO c,r}.
  const std::string& Output() const { return output_; }
  // The output with the screen markers removed.
  std::string Text() const;
  void ClearOutput() { output_.clear(); }

  void Write(std::string_view text) override;
  void WriteDeviceText(std::string_view bytes) override;
  void WriteProgress(std::string_view text) override;
  void Flush() override {}
  bool ReadLine(std::string& line) override;
  bool KeyWaiting() override;
  int ReadKey() override;
  void ClearScreen() override;
  void ClearToEndOfLine() override;
  void GotoXY(int column, int row) override;
  int CursorRow() override { return row_; }

 private:
  std::deque<std::string> lines_;
  std::string keys_;
  std::string output_;
  int row_ = 1;
};
