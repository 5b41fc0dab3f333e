// The editor of one typed line: characters go in at the cursor; Backspace,
// Delete, Left, Right, Home and End edit; Up and Down recall the lines of a
// history; Ctrl-U erases the line. It knows nothing of the terminal's
// sequences: the console hands it bytes and the scan codes of extended keys,
// and it answers with echo text made of characters, blanks and backspaces
// only, so that the console can follow the cursor column.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/line_history.h"

class LineEditor {
 public:
  static constexpr size_t kMaxLine = 255;

  // history may be null: Up and Down then do nothing.
  LineEditor(LineHistory* history, std::function<void(std::string_view)> echo);

  // Starts an empty line at the cursor.
  void Begin();
  // A byte typed: printable text, a tab (kept, shown as one blank), Backspace
  // (8 or 127) or Ctrl-U; other control bytes are ignored. The bytes of a
  // UTF-8 character are taken whole.
  void Byte(int byte);
  // An extended key, as a PC scan code; keys the editor does not use are
  // ignored.
  void Key(int scanCode);
  // Enter: the cursor goes to the end of the line (so a line end echoed next
  // follows the whole line), the line joins the history and is returned.
  std::string Accept();

  const std::string& Line() const { return line_; }
  size_t Cursor() const { return cursor_; }  // a byte position

 private:
  void Insert(const std::string& character);
  void EraseBefore();
  void EraseAt();
  void Left();
  void Right();
  void Home();
  void End();
  void EraseLine();
  void Recall(int step);
  void Replace(const std::string& text);
  void Show(std::string_view text);  // text as it is echoed, tabs as blanks
  void Back(size_t columns);

  LineHistory* history_;
  std::function<void(std::string_view)> echo_;
  std::string line_;
  size_t cursor_ = 0;
  std::string pending_;     // the first bytes of a UTF-8 character
  size_t pendingLength_ = 0;
  size_t recalled_ = 0;     // history position; Size() is the line being typed
  std::string draft_;       // the line being typed while an older one is shown
};
