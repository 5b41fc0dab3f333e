#include "platform/terminal/line_history.h"
#include "platform/line_limit.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/files/file_checks.h"
#include "platform/files/own_folders.h"
#include "platform/terminal/error_line.h"

namespace {
bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

void LineHistory::UseFile(std::string path) {
  path_ = std::move(path);
  loaded_ = false;
  lines_.clear();
}

void LineHistory::LoadOnce() {
  if (loaded_) return;
  loaded_ = true;
  if (path_.empty()) return;
  bool ok = true;
  lines_ = ReadFile(ok);
  if (!ok) ReportOnce("read", errorCause_);
}

// Only a regular file is read (a FIFO would hang the prompt), and of it only
// the last kMaxBytes: a larger file is read from its end, its first line
// there cut off as part of an older one.
std::vector<std::string> LineHistory::ReadFile(bool& ok) {
  std::vector<std::string> lines;
  ok = true;
  int refusal = 0;
  const int fd = OpenSource(path_, true, refusal);
  if (fd < 0) {
    ok = refusal == ENOENT || refusal == ENOTDIR;  // no history yet
    errorCause_ = refusal;
    return lines;
  }
  struct stat info {};
  off_t from = 0;
  if (::fstat(fd, &info) == 0 && info.st_size > kMaxBytes) from = info.st_size - kMaxBytes;
  std::string text;
  char chunk[65536];
  while (text.size() < static_cast<size_t>(kMaxBytes)) {
    const size_t wanted = std::min(sizeof chunk, static_cast<size_t>(kMaxBytes) - text.size());
    const ssize_t n = ::pread(fd, chunk, wanted, from + static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      errorCause_ = errno;
    }
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t start = 0;
  if (from > 0) {
    const size_t firstEnd = text.find('\n');
    start = firstEnd == std::string::npos ? text.size() : firstEnd + 1;
  }
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, std::min(end - start, kMaxLineLength));
    if (!IsBlank(line)) lines.push_back(std::move(line));
    start = end + 1;
  }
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
// written and nothing another run added is lost.
void LineHistory::Save(const std::string& line) {
  bool ok = true;
  std::vector<std::string> lines = ReadFile(ok);
  if (!ok) {
    ReportOnce("read", errorCause_);
    return;
  }
  if (lines.empty() || lines.back() != line) lines.push_back(line);
  if (lines.size() > kMaxLines) lines.erase(lines.begin(), lines.end() - kMaxLines);
  std::string text;
  for (const std::string& kept : lines) text += kept + "\n";

  if (const int failure = MakeOwnFolders(FolderOf(path_)); failure != 0) {
    ReportOnce("create the folder of", failure);
    return;
  }
  // Renamed over the file only when it is still a regular file nobody else
  // uses; a new file is the user's alone.
  const int failure = WriteDestination(path_, text, 0600, true);
  if (failure != 0) ReportOnce("write", failure);
}

// A history that cannot be kept is said once; typing goes on.
void LineHistory::ReportOnce(const std::string& what, int error) {
  if (reported_) return;
  reported_ = true;
  WriteErrorLine("cannot " + what + " the line history " + path_ + ": " + FileErrorText(error));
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
