#include "platform/terminal/line_editor.h"

#include <utility>

#include "platform/line_limit.h"
#include "platform/terminal/key_sequences.h"

namespace {
constexpr int kCtrlA = 1;
constexpr int kCtrlC = 3;
constexpr int kCtrlE = 5;
constexpr int kCtrlG = 7;
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kCtrlK = 11;
constexpr int kCtrlL = 12;
constexpr int kCtrlR = 18;
constexpr int kCtrlU = 21;
constexpr int kCtrlW = 23;
constexpr int kDeleteByte = 127;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Screen columns of text: one per character (continuation bytes take none).
size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (char c : text) columns += IsContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return columns;
}

// Bytes of the UTF-8 character a lead byte starts; 1 for anything else.
size_t CharacterLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}
}  // namespace

LineEditor::LineEditor(LineHistory* history, Output echo, Output control)
    : history_(history), echo_(std::move(echo)), control_(std::move(control)) {}

void LineEditor::Begin(size_t startColumn, size_t width) {
  width_ = width > 0 ? width : 80;
  start_ = startColumn % width_;
  place_ = start_;
  line_.clear();
  cursor_ = 0;
  pending_.clear();
  pendingLength_ = 0;
  draft_.clear();
  recalled_ = history_ != nullptr ? history_->Size() : 0;
}

void LineEditor::Byte(int byte) {
  if (searching_) {
    SearchByte(byte);
    return;
  }
  auto c = static_cast<unsigned char>(byte);
  const bool tab = byte == kTab && completion_;
  if (!pending_.empty()) {
    if (IsContinuation(c)) {
      pending_.push_back(static_cast<char>(c));
      if (pending_.size() == pendingLength_) Insert(std::exchange(pending_, {}));
      return;
    }
    pending_.clear();  // a broken character is dropped
  }
  if (byte == kBackspace || byte == kDeleteByte) {
    EraseBefore();
  } else if (byte == kCtrlU) {
    EraseLine();
  } else if (byte == kCtrlA) {
    Home();
  } else if (byte == kCtrlE) {
    End();
  } else if (byte == kCtrlK) {
    EraseRange(cursor_, line_.size());
  } else if (byte == kCtrlW) {
    EraseWordBefore();
  } else if (byte == kCtrlR) {
    StartSearch();
  } else if (byte == kCtrlL) {
    ClearAndRedraw();
  } else if (byte == kCtrlC) {
    Interrupt();
  } else if (tab) {
    Complete();
  } else if (c >= 0x80) {
    size_t length = CharacterLength(c);
    if (length > 1) {
      pending_.assign(1, static_cast<char>(c));
      pendingLength_ = length;
    }  // a stray continuation or an invalid lead byte is dropped
  } else if (c >= 32 || c == '\t') {
    Insert(std::string(1, static_cast<char>(c)));
  }
  lastWasTab_ = tab;
}

void LineEditor::Key(int scanCode) {
  pending_.clear();
  lastWasTab_ = false;
  if (searching_) {
    EndSearch(true);  // the key then acts on the line found; ESC (0) only ends
    if (scanCode == 0) return;
  }
  switch (scanCode) {
    case kScanLeft:
      Left();
      break;
    case kScanRight:
      Right();
      break;
    case kScanHome:
      Home();
      break;
    case kScanEnd:
      End();
      break;
    case kScanDelete:
      EraseAt();
      break;
    case kScanUp:
      Recall(-1);
      break;
    case kScanDown:
      Recall(1);
      break;
    default:
      break;
  }
}

std::string LineEditor::Accept() {
  if (searching_) EndSearch(true);
  End();
  if (history_ != nullptr) history_->Add(line_);
  return line_;
}

size_t LineEditor::PlaceOf(size_t byte) const {
  return start_ + Columns(std::string_view(line_).substr(0, byte));
}

void LineEditor::Show(std::string_view text) {
  if (text.empty()) return;
  std::string shown(text);
  for (char& c : shown)
    if (c == '\t') c = ' ';
  echo_(shown);
  place_ += Columns(shown);
  SettleAtRowEnd();
}

void LineEditor::ShowBlanks(size_t count) {
  if (count == 0) return;
  echo_(std::string(count, ' '));
  place_ += count;
  SettleAtRowEnd();
}

// A terminal that has just filled the last column of a row keeps its cursor
// there until the next character: that character, shown once more, puts the
// cursor at the start of the next row, where the place says it is.
void LineEditor::SettleAtRowEnd() {
  if (place_ == 0 || place_ % width_ != 0) return;
  size_t column = place_ - start_;
  size_t byte = 0;
  for (size_t seen = 0; byte < line_.size() && seen < column; ++byte) {
    if (!IsContinuation(static_cast<unsigned char>(line_[byte]))) ++seen;
  }
  while (byte < line_.size() && IsContinuation(static_cast<unsigned char>(line_[byte]))) ++byte;
  std::string next = " ";
  if (byte < line_.size()) {
    size_t end = byte + 1;
    while (end < line_.size() && IsContinuation(static_cast<unsigned char>(line_[end]))) ++end;
    next = line_.substr(byte, end - byte);
    if (next == "\t") next = " ";
  }
  echo_(next + "\b");
}

void LineEditor::Back(size_t columns) { MoveBackTo(place_ - columns); }

// Backspaces within a row; across rows, up to the row and out to the column.
void LineEditor::MoveBackTo(size_t place) {
  if (place >= place_) return;
  size_t rows = place_ / width_ - place / width_;
  if (rows == 0) {
    echo_(std::string(place_ - place, '\b'));
  } else {
    control_("\x1b[" + std::to_string(rows) + "A");
    echo_("\r");
    if (place % width_ > 0) control_("\x1b[" + std::to_string(place % width_) + "C");
  }
  place_ = place;
}

// The character goes in at the cursor; the rest of the line is shown again
// one column further on, and the cursor goes back to just after it.
void LineEditor::Insert(const std::string& character) {
  if (line_.size() + character.size() > kMaxLineLength) return;
  line_.insert(cursor_, character);
  std::string_view rest = std::string_view(line_).substr(cursor_ + character.size());
  Show(character);
  Show(rest);
  Back(Columns(rest));
  cursor_ += character.size();
}

void LineEditor::EraseBefore() {
  if (cursor_ == 0) return;
  Left();
  EraseAt();
}

// The character under the cursor goes; the rest moves one column back and a
// blank covers the column it leaves.
void LineEditor::EraseAt() {
  if (cursor_ >= line_.size()) return;
  size_t end = cursor_ + 1;
  while (end < line_.size() && IsContinuation(static_cast<unsigned char>(line_[end]))) ++end;
  line_.erase(cursor_, end - cursor_);
  std::string_view rest = std::string_view(line_).substr(cursor_);
  Show(rest);
  ShowBlanks(1);
  Back(Columns(rest) + 1);
}

void LineEditor::Left() {
  if (cursor_ == 0) return;
  do {
    --cursor_;
  } while (cursor_ > 0 && IsContinuation(static_cast<unsigned char>(line_[cursor_])));
  MoveBackTo(PlaceOf(cursor_));
}

void LineEditor::Right() {
  if (cursor_ >= line_.size()) return;
  size_t end = cursor_ + 1;
  while (end < line_.size() && IsContinuation(static_cast<unsigned char>(line_[end]))) ++end;
  Show(std::string_view(line_).substr(cursor_, end - cursor_));
  cursor_ = end;
}

void LineEditor::Home() {
  MoveBackTo(start_);
  cursor_ = 0;
}

void LineEditor::End() {
  Show(std::string_view(line_).substr(cursor_));
  cursor_ = line_.size();
}

// Blanks over the whole line, and the cursor back where the line began.
void LineEditor::EraseLine() {
  size_t columns = Columns(line_);
  Home();
  line_.clear();
  ShowBlanks(columns);
  Home();
}

// Up (-1) shows the line before the one shown, Down (+1) the one after; past
// the newest comes the line that was being typed.
void LineEditor::Recall(int step) {
  if (history_ == nullptr) return;
  size_t size = history_->Size();
  if (recalled_ > size) recalled_ = size;
  if (step < 0 && recalled_ == 0) return;
  if (step > 0 && recalled_ >= size) return;
  if (recalled_ == size) draft_ = line_;
  recalled_ = step < 0 ? recalled_ - 1 : recalled_ + 1;
  Replace(recalled_ == size ? draft_ : history_->At(recalled_));
}

void LineEditor::Replace(const std::string& text) {
  size_t oldColumns = Columns(line_);
  Home();
  line_ = text.size() > kMaxLineLength ? text.substr(0, kMaxLineLength) : text;
  Show(line_);
  cursor_ = line_.size();
  size_t newColumns = Columns(line_);
  if (oldColumns > newColumns) {
    ShowBlanks(oldColumns - newColumns);
    Back(oldColumns - newColumns);
  }
}

// The text from byte from to byte to goes; the rest of the line moves back
// over it and blanks cover the columns it leaves.
void LineEditor::EraseRange(size_t from, size_t to) {
  if (from >= to || to > line_.size()) return;
  MoveBackTo(PlaceOf(from));
  size_t removed = Columns(std::string_view(line_).substr(from, to - from));
  line_.erase(from, to - from);
  cursor_ = from;
  std::string rest = line_.substr(from);
  Show(rest);
  ShowBlanks(removed);
  Back(Columns(rest) + removed);
}

// Ctrl-W: the blanks before the cursor and the word before them.
void LineEditor::EraseWordBefore() {
  size_t from = cursor_;
  while (from > 0 && IsBlank(line_[from - 1])) --from;
  while (from > 0 && !IsBlank(line_[from - 1])) --from;
  EraseRange(from, cursor_);
}

// Tab: the word before the cursor grows to what all its completions share;
// a single completion is taken whole, with a blank after it unless it is a
// folder. A second Tab that adds nothing lists the completions.
void LineEditor::Complete() {
  std::string before = line_.substr(0, cursor_);
  size_t blank = before.find_last_of(" \t");
  std::string typed = before.substr(blank == std::string::npos ? 0 : blank + 1);
  std::vector<std::string> candidates = completion_(before);
  if (candidates.empty()) return;
  std::string common = candidates.front();
  for (const std::string& candidate : candidates) {
    size_t same = 0;
    while (same < common.size() && same < candidate.size() && common[same] == candidate[same])
      ++same;
    common.resize(same);
  }
  // A character the shared part cuts in half is left out of it.
  size_t lead = common.size();
  while (lead > 0 && IsContinuation(static_cast<unsigned char>(common[lead - 1]))) --lead;
  if (lead > 0 &&
      lead - 1 + CharacterLength(static_cast<unsigned char>(common[lead - 1])) > common.size())
    common.resize(lead - 1);
  bool grew = false;
  if (common.size() > typed.size() && common.compare(0, typed.size(), typed) == 0) {
    Insert(common.substr(typed.size()));
    grew = true;
  }
  if (candidates.size() == 1) {
    if (common == candidates.front() && !common.empty() && common.back() != '/') Insert(" ");
    return;
  }
  if (grew || !lastWasTab_ || !reprompt_) return;
  std::string above;
  for (const std::string& candidate : candidates) above += (above.empty() ? "" : "  ") + candidate;
  const size_t cursor = cursor_;
  End();
  size_t column = 0;
  if (!reprompt_(false, above, column)) return;
  cursor_ = cursor;
  Redraw(column);
}

// The whole line again from a new start, the cursor where it was.
void LineEditor::Redraw(size_t startColumn) {
  start_ = startColumn % width_;
  place_ = start_;
  Show(line_);
  MoveBackTo(PlaceOf(cursor_));
}

// Ctrl-L: a cleared screen with the prompt and the line at its top.
void LineEditor::ClearAndRedraw() {
  size_t column = 0;
  if (reprompt_ && reprompt_(true, "", column)) Redraw(column);
}

// Ctrl-C: the line is abandoned, shown with ^C after it, and a new empty one
// begins under a new prompt; without a way to show one it is erased.
void LineEditor::Interrupt() {
  size_t column = 0;
  if (!reprompt_) {
    EraseLine();
    return;
  }
  End();
  Show("^C");
  if (!reprompt_(false, "", column)) {
    // Nothing to begin the new line under: the line and the mark go.
    Back(2);
    ShowBlanks(2);
    Back(2);
    EraseLine();
    return;
  }
  Begin(column, width_);
}

void LineEditor::StartSearch() {
  if (history_ == nullptr) return;
  searching_ = true;
  searchFailed_ = false;
  before_ = line_;
  query_.clear();
  found_ = history_->Size();
  match_.clear();
  ShowSearch();
}

// The newest entry below index from that holds what is sought.
void LineEditor::FindMatch(size_t from) {
  size_t size = history_->Size();
  if (from > size) from = size;
  for (size_t i = from; i-- > 0;) {
    if (history_->At(i).find(query_) != std::string::npos) {
      found_ = i;
      match_ = history_->At(i);
      searchFailed_ = false;
      return;
    }
  }
  searchFailed_ = true;
}

void LineEditor::SearchByte(int byte) {
  auto c = static_cast<unsigned char>(byte);
  size_t size = history_->Size();
  if (byte == kCtrlR) {
    if (!query_.empty()) FindMatch(found_ < size ? found_ : size);
  } else if (byte == kCtrlG) {
    EndSearch(false);
    return;
  } else if (byte == kCtrlC) {
    EndSearch(false);
    Interrupt();
    return;
  } else if (byte == kBackspace || byte == kDeleteByte) {
    if (query_.empty()) return;
    size_t last = query_.size() - 1;  // the last character goes whole
    while (last > 0 && IsContinuation(static_cast<unsigned char>(query_[last]))) --last;
    query_.resize(last);
    if (query_.empty()) {
      found_ = size;
      match_.clear();
      searchFailed_ = false;
    } else {
      FindMatch(size);
    }
  } else if (c >= 32) {
    if (query_.size() >= kMaxLineLength) return;
    query_.push_back(static_cast<char>(c));
    FindMatch(found_ < size ? found_ + 1 : size);
  } else {
    EndSearch(true);  // any other key acts on the line found
    Byte(byte);
    return;
  }
  ShowSearch();
}

void LineEditor::ShowSearch() {
  Replace((searchFailed_ ? "(failed reverse-i-search)`" : "(reverse-i-search)`") + query_ +
          "': " + match_);
}

// The search's text gives way to the line found (keep), or to the line as it
// was before the search; Up and Down go on from the line found.
void LineEditor::EndSearch(bool keep) {
  searching_ = false;
  size_t size = history_->Size();
  bool found = keep && found_ < size && !match_.empty();
  recalled_ = found ? found_ : size;
  if (found) draft_ = before_;
  Replace(found ? match_ : before_);
}
