/*
 * Holds the typed lines in memory and, once a path is set, mirrors each added line into a file.
 * The file is read lazily: Size, At and Add all go through LoadOnce first. Saving reads the file
 * again and merges the new line into that copy, so lines from other runs reach the file but not
 * this run's list. File errors end in one message on standard error and leave the list in memory
 * usable.
 */
#include "platform/terminal/line_history.h"
#include "platform/line_limit.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Creates the folders of path that are missing, readable by the user alone.
bool MakeFolders(const std::string& path) {
  // The search starts after the root slash and the part after the last slash is never created:
  // "/a/b/c" makes "/a" and "/a/b".
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from what was taken.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

void LineHistory::UseFile(std::string path) {
  path_ = std::move(path);
  loaded_ = false;
  lines_.clear();
}

void LineHistory::LoadOnce() {
  if (loaded_) return;
  // Set before the read, so that a file that fails to load is not tried again at every call.
  loaded_ = true;
  if (path_.empty()) return;
  bool ok = true;
  lines_ = ReadFile(ok);
  if (!ok) ReportOnce("read", errno);
}

std::vector<std::string> LineHistory::ReadFile(bool& ok) {
  std::vector<std::string> lines;
  ok = true;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file or folder counts as an empty history, which lets the first Save create it.
    ok = errno == ENOENT || errno == ENOTDIR;  // no history yet
    return lines;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    ok = false;
    // Set after the close, which could change errno; the caller puts it in its message.
    errno = EINVAL;
    return lines;
  }
  std::string text;
  char chunk[65536];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(chunk, static_cast<size_t>(n));
  }
  if (n < 0) ok = false;
  ::close(fd);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed is still taken.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
    if (!IsBlank(line)) lines.push_back(std::move(line));
    start = end + 1;
  }
  // The oldest lines go: of 1003, the first 3.
  if (lines.size() > kMaxLines) lines.erase(lines.begin(), lines.end() - kMaxLines);
  return lines;
}

void LineHistory::Add(const std::string& line) {
  LoadOnce();
  // A line feed inside would come back from the file as two entries.
  if (IsBlank(line) || line.find('\n') != std::string::npos) return;
  if (!lines_.empty() && lines_.back() == line) return;
  lines_.push_back(line.size() > kMaxLineLength ? line.substr(0, kMaxLineLength) : line);
  // Lines come in one at a time and ReadFile trims its result, so dropping one is enough.
  if (lines_.size() > kMaxLines) lines_.erase(lines_.begin());
  if (!path_.empty()) Save(lines_.back());
}

// The file as it is now (another run may have added lines) with the new
// line, written beside it and renamed over it, so that it is never half
// written.
void LineHistory::Save(const std::string& line) {
  bool ok = true;
  std::vector<std::string> lines = ReadFile(ok);
  // Going on after a failed read would replace the user's file with little more than the new line.
  if (!ok) {
    ReportOnce("read", errno);
    return;
  }
  // Another run may have just saved the same line; it is not repeated.
  if (lines.empty() || lines.back() != line) lines.push_back(line);
  if (lines.size() > kMaxLines) lines.erase(lines.begin(), lines.end() - kMaxLines);
  std::string text;
  for (const std::string& kept : lines) text += kept + "\n";

  if (!MakeFolders(path_)) {
    ReportOnce("create the folder of", errno);
    return;
  }
  // Kept in the same folder because rename cannot cross file systems; the process id keeps two
  // runs from sharing one temporary file.
  std::string temporary = path_ + ".new." + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    ReportOnce("write", errno);
    return;
  }
  bool written = WriteAll(fd, text);
  // Kept now, since the close and unlink below may overwrite errno.
  int error = errno;
  // Close can report a write error that came late; the old file must then stay in place.
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    if (written) error = errno;
    ::unlink(temporary.c_str());
    ReportOnce("write", error);
  }
}

// A history that cannot be kept is said once; typing goes on.
void LineHistory::ReportOnce(const std::string& what, int error) {
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "vata: cannot %s the line history %s: %s\n", what.c_str(), path_.c_str(),
               std::strerror(error));
}

size_t LineHistory::Size() {
  LoadOnce();
  return lines_.size();
}

// The index must be below Size(). The reference holds only until the next Add or UseFile, which
// may move or clear the lines.
const std::string& LineHistory::At(size_t index) {
  LoadOnce();
  return lines_[index];
}

std::string DefaultHistoryPath() {
  // A relative XDG_STATE_HOME is invalid and ignored, as the base directory
  // rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/vata/history";
  const char* home = std::getenv("HOME");
  // With HOME unset or empty, the user database gives the home folder; if that fails too, the
  // empty result keeps the history in memory.
  if (home == nullptr || home[0] == '\0') {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] == '\0') return "";
    home = entry->pw_dir;
  }
  return std::string(home) + "/.local/state/vata/history";
}
