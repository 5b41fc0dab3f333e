#include "platform/files/text_file.h"
#include "platform/files/file_checks.h"
#include "platform/line_limit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

TextFile::TextFile(TextFile&& other) noexcept { *this = std::move(other); }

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
    next_line_ = std::exchange(other.next_line_, 1);
  }
  return *this;
}

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::string& path, int& error) {
  Close();
  // By the rule of every file, judged on what was opened.
  const int fd = OpenJudged(path, OpenRule{O_RDONLY, 0, false, false}, status_, error);
  if (fd < 0) {
    if (error == kFileIsFolder) error = EISDIR;  // said as the system says it
    return false;
  }
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) {
    error = errno;
    ::close(fd);
    status_ = {};
    return false;
  }
  if (S_ISREG(status_.st_mode) && status_.st_size <= kMaxInMemory) in_memory_ = ReadWhole() == 0;
  // A pipe, FIFO or device can be read only once (and a device such as
  // /dev/zero never ends): its lines are kept, so that goto can search them,
  // up to the limit, or it is not opened at all.
  if (!S_ISREG(status_.st_mode)) {
    int reading = ReadWhole();
    if (reading != 0) {
      Close();
      error = reading;
      return false;
    }
    in_memory_ = true;
  }
  error = 0;
  return true;
}

void TextFile::OpenText(std::string text) {
  Close();
  text_ = std::move(text);
  in_memory_ = true;
  from_text_ = true;
}

// 0 when the whole file is in text_; otherwise EFBIG when it turns out larger
// than the limit or the error number of the failed read, with the stream back
// at its start where it can be.
int TextFile::ReadWhole() {
  char block[1 << 16];
  size_t got = 0;
  errno = 0;
  while ((got = std::fread(block, 1, sizeof block, file_)) > 0) {
    text_.append(block, got);
    if (text_.size() > static_cast<size_t>(kMaxInMemory)) break;
  }
  int failure = 0;
  if (std::ferror(file_)) {
    failure = errno != 0 ? errno : EIO;
  } else if (text_.size() > static_cast<size_t>(kMaxInMemory)) {
    failure = EFBIG;
  }
  if (failure != 0) {
    text_.clear();
    std::clearerr(file_);
    std::fseek(file_, 0, SEEK_SET);
    return failure;
  }
  position_ = 0;
  return 0;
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
  next_line_ = 1;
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
    line.assign(text_, position_, length < kMaxLineLength + 1 ? length : kMaxLineLength + 1);
    position_ = ended ? end + 1 : end;
    // The CR of a CR LF, or a CR ending the file's last line.
    if (length <= kMaxLineLength + 1 && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
    ++next_line_;
    return true;
  }
  int c = getc_unlocked(file_);
  if (c == EOF) return false;
  bool cut = false;
  while (c != EOF && c != '\n') {
    if (line.size() < kMaxLineLength + 1) {
      line.push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
    c = getc_unlocked(file_);
  }
  // One extra byte was kept so that a CR ending a line of exactly the limit is
  // recognised before the cut. The line ends here at an LF or at the end of
  // the file, so a CR last in the line is the line end's.
  if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  ++next_line_;
  return true;
}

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
    next_line_ = 1;
    return true;
  }
  if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
  next_line_ = 1;
  return true;
}

long TextFile::Tell() const {
  if (!IsOpen()) return -1;
  return in_memory_ ? static_cast<long>(position_) : std::ftell(file_);
}

bool TextFile::Seek(long position) {
  if (!IsOpen() || position < 0) return false;
  long from = Tell();
  if (in_memory_) {
    if (static_cast<size_t>(position) > text_.size()) position = static_cast<long>(text_.size());
    next_line_ +=
        position >= from ? LineStartsBetween(from, position) : -LineStartsBetween(position, from);
    position_ = static_cast<size_t>(position);
    return true;
  }
  long moved =
      position >= from ? LineStartsBetween(from, position) : -LineStartsBetween(position, from);
  if (std::fseek(file_, position, SEEK_SET) != 0) return false;
  next_line_ += moved;
  return true;
}

// A line starts at position 0 and after every LF; to is at most the end of
// the file, so every position counted holds a line. Counting only the stretch
// a jump crosses keeps the line numbers exact at the cost of that stretch.
long TextFile::LineStartsBetween(long from, long to) {
  if (to <= from) return 0;
  long starts = from == 0 ? 1 : 0;
  const long first = from == 0 ? 0 : from - 1;  // the byte before each position
  const long last = to - 1;
  if (in_memory_) {
    return starts +
           static_cast<long>(std::count(text_.begin() + first, text_.begin() + last, '\n'));
  }
  if (std::fseek(file_, first, SEEK_SET) != 0) return 0;
  char block[1 << 16];
  for (long left = last - first; left > 0;) {
    size_t got =
        std::fread(block, 1, left < static_cast<long>(sizeof block) ? left : sizeof block, file_);
    if (got == 0) break;
    starts += static_cast<long>(std::count(block, block + got, '\n'));
    left -= static_cast<long>(got);
  }
  std::clearerr(file_);
  return starts;
}
