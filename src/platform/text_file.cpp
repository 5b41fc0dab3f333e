#include "platform/text_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

TextFile::TextFile(TextFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::string& path, int& error) {
  Close();
  errno = 0;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error = errno != 0 ? errno : ENOENT;
    return false;
  }
  // A folder opens for reading but cannot be read as a file.
  struct stat status;
  if (fstat(fileno(file_), &status) == 0 && S_ISDIR(status.st_mode)) {
    Close();
    error = EISDIR;
    return false;
  }
  error = 0;
  return true;
}

void TextFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool TextFile::ReadLine(std::string& line) {
  line.clear();
  if (file_ == nullptr) return false;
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

bool TextFile::AtEnd() {
  if (file_ == nullptr) return true;
  int c = getc_unlocked(file_);
  if (c == EOF) return true;
  ungetc(c, file_);
  return false;
}

bool TextFile::Rewind() {
  if (file_ == nullptr) return false;
  return std::fseek(file_, 0, SEEK_SET) == 0;
}

long TextFile::Tell() const { return file_ != nullptr ? std::ftell(file_) : -1; }

bool TextFile::Seek(long position) {
  return file_ != nullptr && std::fseek(file_, position, SEEK_SET) == 0;
}
