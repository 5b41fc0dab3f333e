/*
 * Replaces a file in one step and checks beforehand whether that can work. The text is written,
 * given its mode, synced and closed under a temporary name, and only then renamed; a failure on
 * the way removes the temporary file. The check creates nothing, so the write can still fail after
 * it passes.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The mode a file created with 0666 would get under the current umask.
mode_t CreationMode() {
  // umask can only be read by setting it, so the old mask is put back at once. A mask of 022 gives
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}
}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& error) {
  std::string pattern = path + ".XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable buffer ending in a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp creates the file as 0600, hence the fchmod. The sync comes before the rename so that
  // the target's name does not lead to unsaved data.
  const bool written = WriteAll(fd, text) && ::fchmod(fd, CreationMode()) == 0 && ::fsync(fd) == 0;
  // Kept here because close may overwrite errno.
  const int writeErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    error = "cannot write " + std::string(name.data()) + ": " +
            std::strerror(written ? errno : writeErrno);
    ::unlink(name.data());
    return false;
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    error =
        "cannot rename " + std::string(name.data()) + " to " + path + ": " + std::strerror(errno);
    ::unlink(name.data());
    return false;
  }
  return true;
}

bool FolderTakesFile(const std::string& path, std::string& error) {
  if (path.empty() || path.back() == '/') {
    error = "'" + path + "' is not a file name";
    return false;
  }
  const std::string folder = FolderOf(path);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    error = "folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = folder + " is not a folder";
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  // stat follows links, so a link to a folder is refused too, while a missing path passes.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = path + " is a folder";
    return false;
  }
  return true;
}
