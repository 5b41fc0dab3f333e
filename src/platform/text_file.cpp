/*
 * Reads text line by line from one of two sources: a buffer holding the whole text, or a stdio
 * stream when the file is no regular file, exceeds the in-memory limit or fails to load. Open
 * picks the source and OpenText fills the buffer directly; in_memory_ then steers each read and
 * positioning call, with position_ as the buffer's cursor. Both sources cut lines and drop a CR by
 * the same rules.
 */
#include "platform/text_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

TextFile::TextFile(TextFile&& other) noexcept { *this = std::move(other); }

// The source gives up its stream, so just one object closes it, and its text is cleared because a
// moved-from string has unspecified content.
TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, nullptr);
    status_ = other.status_;
    in_memory_ = std::exchange(other.in_memory_, false);
    from_text_ = std::exchange(other.from_text_, false);
    text_ = std::move(other.text_);
    other.text_.clear();
    position_ = std::exchange(other.position_, 0);
  }
  return *this;
}

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::string& path, int& error) {
  Close();
  // The C standard does not require fopen to set errno, so a stale value must not pass for the
  // cause.
  errno = 0;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error = errno != 0 ? errno : ENOENT;
    return false;
  }
  // A folder opens for reading but cannot be read as a file.
  if (fstat(fileno(file_), &status_) != 0) status_ = {};
  if (S_ISDIR(status_.st_mode)) {
    Close();
    error = EISDIR;
    return false;
  }
  // Pipes and devices stay streamed: their size says nothing about how much will arrive.
  if (S_ISREG(status_.st_mode) && status_.st_size <= kMaxInMemory) in_memory_ = ReadWhole();
  error = 0;
  return true;
}

void TextFile::OpenText(std::string text) {
  Close();
  text_ = std::move(text);
  in_memory_ = true;
  from_text_ = true;
}

// False, with the stream back at its start, when the file turns out larger
// than the limit or cannot be read.
bool TextFile::ReadWhole() {
  char block[1 << 16];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file_)) > 0) {
    text_.append(block, got);
    if (text_.size() > static_cast<size_t>(kMaxInMemory)) break;
  }
  // The size is checked again because the file may have grown since fstat.
  if (std::ferror(file_) || text_.size() > static_cast<size_t>(kMaxInMemory)) {
    text_.clear();
    std::clearerr(file_);
    std::fseek(file_, 0, SEEK_SET);
    return false;
  }
  position_ = 0;
  return true;
}

void TextFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  status_ = {};
  in_memory_ = false;
  from_text_ = false;
  text_.clear();
  text_.shrink_to_fit();
  position_ = 0;
}

bool TextFile::ReadLine(std::string& line) {
  line.clear();
  if (!IsOpen()) return false;
  if (in_memory_) {
    if (position_ >= text_.size()) return false;
    size_t end = text_.find('\n', position_);
    bool ended = end != std::string::npos;
    if (!ended) end = text_.size();
    size_t length = end - position_;
    line.assign(text_, position_, length < kMaxLine + 1 ? length : kMaxLine + 1);
    position_ = ended ? end + 1 : end;
    // With a limit of 255, 255 bytes plus CR LF gives length 256 and loses just the CR. At length
    // 257 the last byte kept is not the line's end, so a CR there is left for the cut.
    if (length <= kMaxLine + 1 && !line.empty() && line.back() == '\r' && ended) line.pop_back();
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    return true;
  }
  int c = getc_unlocked(file_);
  if (c == EOF) return false;
  bool cut = false;
  while (c != EOF && c != '\n') {
    if (line.size() < kMaxLine + 1) {
      line.push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
    c = getc_unlocked(file_);
  }
  // One extra byte was kept so that a CR ending a line of exactly the limit is
  // recognised before the cut.
  if (!cut && !line.empty() && line.back() == '\r' && c == '\n') line.pop_back();
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  return true;
}

// Peeks one byte and pushes it back, so on a pipe or terminal this can wait for input.
bool TextFile::AtEnd() {
  if (!IsOpen()) return true;
  if (in_memory_) return position_ >= text_.size();
  int c = getc_unlocked(file_);
  if (c == EOF) return true;
  ungetc(c, file_);
  return false;
}

bool TextFile::Rewind() {
  if (!IsOpen()) return false;
  if (in_memory_) {
    position_ = 0;
    return true;
  }
  return std::fseek(file_, 0, SEEK_SET) == 0;
}

long TextFile::Tell() const {
  if (!IsOpen()) return -1;
  return in_memory_ ? static_cast<long>(position_) : std::ftell(file_);
}

bool TextFile::Seek(long position) {
  if (!IsOpen() || position < 0) return false;
  if (in_memory_) {
    // A position past the end is accepted; the next ReadLine then returns false.
    position_ = static_cast<size_t>(position);
    return true;
  }
  return std::fseek(file_, position, SEEK_SET) == 0;
}

int TextFile::LineNumberAt(long position) const {
  if (!in_memory_ || position < 0) return 0;
  size_t end = static_cast<size_t>(position) < text_.size() ? static_cast<size_t>(position)
                                                            : text_.size();
  int number = 1;
  for (size_t i = 0; i < end; ++i) number += text_[i] == '\n';
  return number;
}
