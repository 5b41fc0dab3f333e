#include "platform/terminal/line_editor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/line_limit.h"
#include "platform/terminal/key_sequences.h"

namespace {

// A terminal screen as the editor's echo meets it: characters (a UTF-8
// character takes one cell), backspace, carriage return, cursor up and
// right, and the deferred wrap of a character written into the last column.
class ModelTerminal {
 public:
  explicit ModelTerminal(size_t width) : width_(width) {}

  void Echo(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c == '\b') {
        // Terminals differ on a backspace right after the last column: the
        // editor must never send one there.
        if (pending_) ambiguous_ = true;
        if (column_ > 0) --column_;
        pending_ = false;
      } else if (c == '\r') {
        column_ = 0;
        pending_ = false;
      } else if (c == '\n') {
        ++row_;
        column_ = 0;
        pending_ = false;
      } else {
        std::string cell(1, static_cast<char>(c));
        while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
          cell.push_back(text[++i]);
        Put(cell);
      }
    }
  }
  void Control(std::string_view sequence) {
    ASSERT_GE(sequence.size(), 4u);
    ASSERT_EQ(sequence.substr(0, 2), "\x1b[");
    size_t count = std::stoul(std::string(sequence.substr(2, sequence.size() - 3)));
    if (pending_) ambiguous_ = true;
    pending_ = false;
    if (sequence.back() == 'A') {
      ASSERT_LE(count, row_);
      row_ -= count;
    } else {
      ASSERT_EQ(sequence.back(), 'C');
      column_ = std::min(column_ + count, width_ - 1);
    }
  }
  void Put(const std::string& cell) {
    if (pending_) {
      ++row_;
      column_ = 0;
      pending_ = false;
    }
    if (cells_.size() <= row_) cells_.resize(row_ + 1, std::vector<std::string>(width_, " "));
    cells_[row_][column_] = cell;
    if (column_ == width_ - 1) {
      pending_ = true;
    } else {
      ++column_;
    }
  }

  // The screen's text from row 0, trailing blanks of the last row kept.
  std::vector<std::string> Cells() const {
    std::vector<std::string> all;
    for (const auto& row : cells_) all.insert(all.end(), row.begin(), row.end());
    return all;
  }
  size_t Place() const { return row_ * width_ + column_; }
  bool Pending() const { return pending_; }
  bool Ambiguous() const { return ambiguous_; }

 private:
  size_t width_;
  std::vector<std::vector<std::string>> cells_;
  size_t row_ = 0;
  size_t column_ = 0;
  bool pending_ = false;
  bool ambiguous_ = false;
};

std::vector<std::string> CellsOf(const std::string& text) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string cell(1, text[i] == '\t' ? ' ' : text[i]);
    while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
      cell.push_back(text[++i]);
    cells.push_back(cell);
  }
  return cells;
}

// Random typing, editing and recalling on narrow and ordinary terminals:
// after every key the screen shows the prompt and the line, nothing after
// it, and the terminal's cursor stands where the editor's is.
TEST(LineEditorScreenTest, TheScreenAlwaysShowsTheLineAndTheCursor) {
  std::mt19937 random(12345);
  LineHistory history;
  history.Add("read 0 0 1");
  history.Add(std::string(200, 'h'));
  history.Add("x");
  history.Add(std::string(79, 'w'));
  // Typing, Tab, Backspace, Ctrl-U, and Ctrl-A, E, K, W, R and G.
  const std::vector<std::string> bytes = {"a", "b",    "r",    "\t",   "\xc3\xa4", "\x7f", "\x15",
                                          " ", "\x01", "\x05", "\x0b", "\x17",     "\x12", "\x07"};
  const std::vector<int> keys = {kScanLeft,   kScanRight, kScanHome, kScanEnd,
                                 kScanDelete, kScanUp,    kScanDown, 0};
  // Completions of the word before the cursor, a folder and characters of
  // two bytes among them.
  const std::vector<std::string> words = {"read",
                                          "reset",
                                          "rm",
                                          "ab/",
                                          "\xc3\xa4r",
                                          "\xc3\xa4"
                                          "b"};
  auto complete = [&](const std::string& before) {
    std::string typed = before.substr(before.find_last_of(" \t") + 1);
    std::vector<std::string> found;
    for (const std::string& word : words)
      if (word.compare(0, typed.size(), typed) == 0) found.push_back(word);
    return found;
  };
  for (size_t width : {7u, 10u, 13u, 80u}) {
    for (int run = 0; run < 60; ++run) {
      ModelTerminal terminal(width);
      LineEditor editor(
          &history, [&](std::string_view text) { terminal.Echo(text); },
          [&](std::string_view sequence) { terminal.Control(sequence); });
      if (run % 2 == 1) editor.SetCompletion(complete);  // else a tab goes in
      terminal.Echo(">>");
      editor.Begin(2, width);
      for (int step = 0; step < 400; ++step) {
        int choice = static_cast<int>(random() % 10);
        std::string what;
        if (choice < 6) {
          what = bytes[random() % bytes.size()];
          if ((what == "\x15" || what == "\x0b") && random() % 4 != 0) what = "a";
          for (char c : what) editor.Byte(static_cast<unsigned char>(c));
        } else {
          int key = keys[random() % keys.size()];
          what = "key " + std::to_string(key);
          editor.Key(key);
        }
        std::vector<std::string> expected = CellsOf(">>" + editor.Line());
        std::vector<std::string> shown = terminal.Cells();
        ASSERT_GE(shown.size(), expected.size()) << "width " << width << " after " << what;
        for (size_t i = 0; i < shown.size(); ++i) {
          ASSERT_EQ(shown[i], i < expected.size() ? expected[i] : " ")
              << "cell " << i << ", width " << width << ", after " << what;
        }
        size_t cursorPlace = CellsOf(">>" + editor.Line().substr(0, editor.Cursor())).size();
        ASSERT_EQ(terminal.Place(), cursorPlace) << "width " << width << " after " << what;
        ASSERT_FALSE(terminal.Pending()) << "width " << width << " after " << what;
        ASSERT_FALSE(terminal.Ambiguous()) << "width " << width << " after " << what;
        ASSERT_LE(editor.Line().size(), kMaxLineLength);
      }
    }
  }
}

}  // namespace

// A recalled line comes from a file anyone may have written: it is shown, and
// run, as it could have been typed, so no byte of it reaches the terminal as
// a control code.
TEST(LineEditorRecallTest, ARecalledLineIsShownAsItCouldHaveBeenTyped) {
  const struct {
    std::string stored, shown;
  } cases[] = {
      {"echo plain", "echo plain"},
      {"echo \x1b]0;title\x07", "echo .]0;title."},
      {"echo \x1b[2J\x7f", "echo .[2J."},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // a UTF-8 character stays
      {"csi \xc2\x9b"
       "2J",
       "csi ..2J"},                // U+009B, the one-byte CSI
      {"cut \xe2\x82", "cut .."},  // a character cut short
      {"tab\there", "tab\there"},
  };
  for (const auto& c : cases) {
    LineHistory history;
    history.Add(c.stored);
    std::string echoed;
    LineEditor editor(
        &history, [&](std::string_view text) { echoed += text; }, [](std::string_view) {});
    editor.Begin(2, 80);
    editor.Key(kScanUp);
    std::string expectedEcho = c.shown;
    for (char& ch : expectedEcho)
      if (ch == '\t') ch = ' ';
    EXPECT_EQ(echoed, expectedEcho) << c.stored;
    EXPECT_EQ(editor.Accept(), c.shown) << c.stored;
  }
}
