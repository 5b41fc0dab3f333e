// The editor of one typed line: characters go in at the cursor; Backspace,
// Delete, Left, Right, Home and End edit; Up and Down recall the lines of a
// history; Ctrl-U erases the line. As in a shell: Ctrl-A and Ctrl-E go to the
// start and the end, Ctrl-K erases to the end, Ctrl-W the word before the
// cursor, Ctrl-R searches the history backwards, Tab completes the word
// before the cursor, Ctrl-L redraws the line on a cleared screen and Ctrl-C
// abandons it for a new one. The console hands it bytes and the scan codes
// of extended keys. It answers with echo text (characters, blanks,
// backspaces and carriage returns, which the console's column count follows)
// and, only where the cursor must go back over a row the line has wrapped
// onto, a cursor-up or cursor-right sequence sent apart.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/line_history.h"

class LineEditor {
 public:
  using Output = std::function<void(std::string_view)>;
  // The words that may stand for the last word of the text before the
  // cursor (the part after its last blank), each whole.
  using Completion = std::function<std::vector<std::string>(const std::string& before)>;
  // Puts up a fresh copy of the prompt: on a cleared screen (clear) or on
  // the next rows, after the text above (lines of their own), and gives the
  // column the line then starts at. False when the terminal cannot.
  using Reprompt = std::function<bool(bool clear, const std::string& above, size_t& column)>;

  // history may be null: Up and Down then do nothing.
  LineEditor(LineHistory* history, Output echo, Output control);

  // Without a completion a tab goes into the line; without a reprompt
  // Ctrl-L does nothing and Ctrl-C erases the line where it stands.
  void SetCompletion(Completion completion) { completion_ = std::move(completion); }
  void SetReprompt(Reprompt reprompt) { reprompt_ = std::move(reprompt); }

  // Starts an empty line at the cursor, which stands at startColumn (from 0)
  // of a terminal width columns wide.
  void Begin(size_t startColumn = 0, size_t width = 80);
  // A byte typed: printable text, a tab (completion, or kept and shown as one
  // blank), Backspace (8 or 127), or one of the control keys above; other
  // control bytes are ignored. The bytes of a UTF-8 character are taken
  // whole.
  void Byte(int byte);
  // An extended key, as a PC scan code; keys the editor does not use are
  // ignored.
  void Key(int scanCode);
  // Enter: the cursor goes to the end of the line (so a line end echoed next
  // follows the whole line), the line joins the history and is returned. A
  // history search ends first with the line it found.
  std::string Accept();
  // After Accept: the line has filled its last row exactly and the cursor
  // already stands at the start of the next one, so the line end needs no
  // line feed.
  bool EndsAtRowStart() const { return place_ > start_ && place_ % width_ == 0; }

  // What the line shows: during a history search the search's own text.
  const std::string& Line() const { return line_; }
  bool Searching() const { return searching_; }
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
  void EraseRange(size_t from, size_t to);
  void EraseWordBefore();
  void Complete();
  void Redraw(size_t startColumn);
  void Interrupt();
  void ClearAndRedraw();
  void SearchByte(int byte);
  void StartSearch();
  void FindMatch(size_t from);
  void ShowSearch();
  void EndSearch(bool keep);
  void Recall(int step);
  void Replace(const std::string& text);
  // Echoes text of the line (tabs as blanks) from the cursor's place on.
  void Show(std::string_view text);
  void ShowBlanks(size_t count);
  void Back(size_t columns);
  void MoveBackTo(size_t place);
  void SettleAtRowEnd();
  size_t PlaceOf(size_t byte) const;  // screen place of a byte of the line

  LineHistory* history_;
  Output echo_;
  Output control_;
  std::string line_;
  size_t cursor_ = 0;
  // Screen places count columns from the start of the row the line begins
  // on: place p is row p / width_, column p % width_.
  size_t start_ = 0;
  size_t width_ = 80;
  size_t place_ = 0;     // where the terminal's cursor stands
  std::string pending_;  // the first bytes of a UTF-8 character
  size_t pendingLength_ = 0;
  size_t recalled_ = 0;  // history position; Size() is the line being typed
  std::string draft_;    // the line being typed while an older one is shown

  Completion completion_;
  Reprompt reprompt_;
  bool lastWasTab_ = false;  // a second Tab in a row lists the choices

  // History search: what is sought, the entry found and the line as it was.
  bool searching_ = false;
  bool searchFailed_ = false;
  std::string query_;
  size_t found_ = 0;  // history index, Size() when nothing was found yet
  std::string match_;
  std::string before_;
};
