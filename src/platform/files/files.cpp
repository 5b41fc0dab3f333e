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
// Files this process changed, ever: a count of the process (FileChangesMade).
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
  // A FIFO opens without waiting for a writer (none: its end, at once).
  struct stat opened {};
  fd_ = OpenJudged(path, OpenRule{O_RDONLY, 0, false, false}, opened, error);
  if (fd_ >= 0) error = Refusal(fd_);
  if (error != 0 && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return fd_ >= 0;
}

bool BinaryFile::Create(const std::string& path, int& error) {
  int ignored = 0;
  Close(ignored);
  ++changesMade;
  // Judged on what was opened (see OpenJudged): a block device is never
  // written as a data file, nor a socket, nor a link that leads nowhere
  // followed to make its target, nor another user's link or file in a shared
  // folder, nor a FIFO that nobody reads (it would wait for one).
  struct stat opened {};
  fd_ = OpenJudged(path, OpenRule{O_WRONLY | O_CREAT, 0666, false, false}, opened, error);
  if (fd_ >= 0) error = Refusal(fd_);
  // Truncated only once it is known to be a file we may replace.
  if (error == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0 && ftruncate(fd_, 0) != 0) {
    error = errno;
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
