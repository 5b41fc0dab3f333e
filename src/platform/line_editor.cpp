#include "platform/line_editor.h"

#include <utility>

#include "platform/key_sequences.h"

namespace {
constexpr int kBackspace = 8;
constexpr int kDeleteByte = 127;
constexpr int kCtrlU = 21;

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

LineEditor::LineEditor(LineHistory* history, std::function<void(std::string_view)> echo)
    : history_(history), echo_(std::move(echo)) {}

void LineEditor::Begin() {
  line_.clear();
  cursor_ = 0;
  pending_.clear();
  pendingLength_ = 0;
  draft_.clear();
  recalled_ = history_ != nullptr ? history_->Size() : 0;
}

void LineEditor::Byte(int byte) {
  auto c = static_cast<unsigned char>(byte);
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
  } else if (c >= 0x80) {
    size_t length = CharacterLength(c);
    if (length > 1) {
      pending_.assign(1, static_cast<char>(c));
      pendingLength_ = length;
    }  // a stray continuation or an invalid lead byte is dropped
  } else if (c >= 32 || c == '\t') {
    Insert(std::string(1, static_cast<char>(c)));
  }
}

void LineEditor::Key(int scanCode) {
  pending_.clear();
  switch (scanCode) {
    case kScanLeft: Left(); break;
    case kScanRight: Right(); break;
    case kScanHome: Home(); break;
    case kScanEnd: End(); break;
    case kScanDelete: EraseAt(); break;
    case kScanUp: Recall(-1); break;
    case kScanDown: Recall(1); break;
    default: break;
  }
}

std::string LineEditor::Accept() {
  End();
  if (history_ != nullptr) history_->Add(line_);
  return line_;
}

void LineEditor::Show(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (c == '\t') c = ' ';
  if (!shown.empty()) echo_(shown);
}

void LineEditor::Back(size_t columns) {
  if (columns > 0) echo_(std::string(columns, '\b'));
}

// The character goes in at the cursor; the rest of the line is shown again
// one column further on, and the cursor goes back to just after it.
void LineEditor::Insert(const std::string& character) {
  if (line_.size() + character.size() > kMaxLine) return;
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
  echo_(" ");
  Back(Columns(rest) + 1);
}

void LineEditor::Left() {
  if (cursor_ == 0) return;
  do {
    --cursor_;
  } while (cursor_ > 0 && IsContinuation(static_cast<unsigned char>(line_[cursor_])));
  Back(1);
}

void LineEditor::Right() {
  if (cursor_ >= line_.size()) return;
  size_t end = cursor_ + 1;
  while (end < line_.size() && IsContinuation(static_cast<unsigned char>(line_[end]))) ++end;
  Show(std::string_view(line_).substr(cursor_, end - cursor_));
  cursor_ = end;
}

void LineEditor::Home() {
  Back(Columns(std::string_view(line_).substr(0, cursor_)));
  cursor_ = 0;
}

void LineEditor::End() {
  Show(std::string_view(line_).substr(cursor_));
  cursor_ = line_.size();
}

// From the end, one backspace, blank, backspace per character, as the line
// editor has always erased.
void LineEditor::EraseLine() {
  End();
  for (size_t columns = Columns(line_); columns > 0; --columns) echo_("\b \b");
  line_.clear();
  cursor_ = 0;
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
  line_ = text.size() > kMaxLine ? text.substr(0, kMaxLine) : text;
  Show(line_);
  size_t newColumns = Columns(line_);
  if (oldColumns > newColumns) {
    echo_(std::string(oldColumns - newColumns, ' '));
    Back(oldColumns - newColumns);
  }
  cursor_ = line_.size();
}
