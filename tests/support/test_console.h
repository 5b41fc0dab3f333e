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
  // What came through each path alone: the device-text path (bytes from a
  // drive, a file or outside the program) and the tool's own text (Write).
  const std::string& DeviceText() const { return deviceText_; }
  const std::string& OwnText() const { return ownText_; }
  void ClearDeviceText() { deviceText_.clear(); }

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
  std::string deviceText_;
  std::string ownText_;
  int row_ = 1;
};

// A test console whose keys can be held back until the tool has polled for
// them a number of times, as an operator types them later (the menu tests,
// and a key that stops a repeated command).
class MenuConsole : public TestConsole {
 public:
  // KEYS become waiting at the tool's POLLS-th key test from now on, or when
  // the tool reads a key and none is waiting: the operator types them later.
  void PressKeysAtPoll(int polls, const std::string& keys) {
    pollsLeft_ = polls;
    laterKeys_ = keys;
  }
  bool KeyWaiting() override {
    if (!laterKeys_.empty() && --pollsLeft_ <= 0) {
      PressKeys(laterKeys_);
      laterKeys_.clear();
    }
    return TestConsole::KeyWaiting();
  }
  int ReadKey() override {
    if (!TestConsole::KeyWaiting() && !laterKeys_.empty()) {
      PressKeys(laterKeys_);
      laterKeys_.clear();
    }
    return TestConsole::ReadKey();
  }
  bool KeysLeft() { return TestConsole::KeyWaiting() || !laterKeys_.empty(); }

 private:
  int pollsLeft_ = 0;
  std::string laterKeys_;
};
