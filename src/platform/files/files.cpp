#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// 0 when the open file may be used, else the reason to refuse it.
int Refusal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return errno;
  // A script may rewrite itself with sb (goto then reads it anew): it is its
  // own command, naming its own file. Reports and the history never may.
  if (const int reserved = ReservedRefusal(info); reserved != 0 && reserved != kFileIsScript) {
    return reserved;
  }
  if (S_ISBLK(info.st_mode)) return kFileIsBlockDevice;
  if (S_ISREG(info.st_mode) && LockedByAnother(fd)) return kFileIsLocked;
  return 0;
}
}  // namespace

namespace {
uint64_t changesMade = 0;
}  // namespace

uint64_t FileChangesMade() { return changesMade; }

BinaryFile::~BinaryFile() {
  int ignored = 0;
  Close(ignored);
}

bool BinaryFile::OpenForReading(const std::string& path, int& error) {
  int ignored = 0;
  Close(ignored);
  error = FolderLinkRefusal(FolderOf(path));
  if (error != 0) return false;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  error = fd_ < 0 ? errno : Refusal(fd_);
  if (error != 0 && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // A folder opens for reading but cannot be read as a file.
  if (fd_ >= 0) {
    char probe;
    if (::pread(fd_, &probe, 0, 0) < 0 && errno == EISDIR) {
      ::close(fd_);
      fd_ = -1;
      error = EISDIR;
    }
  }
  return fd_ >= 0;
}

bool BinaryFile::Create(const std::string& path, int& error) {
  int ignored = 0;
  Close(ignored);
  ++changesMade;
  // A block device is never written as a data file, nor a socket opened, nor
  // a link that leads nowhere followed to create its target, nor a folder
  // reached through another user's link in a shared folder.
  error = FolderLinkRefusal(FolderOf(path));
  struct stat named {};
  if (error == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode) &&
      ::stat(path.c_str(), &named) != 0 && errno == ENOENT && !ForeignLinkInSharedFolder(path)) {
    error = kFileIsDanglingLink;
  }
  if (error == 0 && ::stat(path.c_str(), &named) == 0 &&
      (S_ISBLK(named.st_mode) || S_ISSOCK(named.st_mode))) {
    error = S_ISBLK(named.st_mode) ? kFileIsBlockDevice : kFileIsSocket;
  }
  if (error != 0) return false;
  // Not followed at first: a symlink is judged before anything goes through it.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // A kernel that applies the rule itself answers EACCES instead of ELOOP.
  if (fd_ < 0 && (errno == ELOOP || errno == EACCES)) {
    const int cause = errno;
    if (ForeignLinkInSharedFolder(path)) {
      error = kFileIsForeignLink;
      return false;
    }
    // Our own symlink there cannot be swapped by another user (the sticky bit).
    errno = cause;
    if (cause == ELOOP) fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  error = fd_ < 0 ? errno : Refusal(fd_);
  // Truncated only once it is known to be a file we may replace.
  if (error == 0) {
    struct stat info {};
    if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        ftruncate(fd_, 0) != 0) {
      error = errno;
    }
  }
  if (error != 0 && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return fd_ >= 0;
}

size_t BinaryFile::Read(void* data, size_t size, int& error) {
  error = 0;
  size_t done = 0;
  auto* bytes = static_cast<char*>(data);
  while (done < size) {
    ssize_t n = ::read(fd_, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t BinaryFile::Write(const void* data, size_t size, int& error) {
  ++changesMade;
  size_t done = 0;
  error = WriteAll(fd_, data, size, &done);
  return done;
}

bool BinaryFile::Close(int& error) {
  error = 0;
  if (fd_ < 0) return true;
  int result = ::close(fd_);
  fd_ = -1;
  if (result != 0) error = errno;
  return result == 0;
}
