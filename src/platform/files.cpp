/*
 * Wraps one POSIX descriptor and hands failures back as errno values. Opening or creating first
 * closes what the object held, and the destructor closes the rest; both drop the close error, so a
 * caller that needs it must call Close itself. The change counter is shared by all objects and
 * rises before each Create or Write is tried, so failed attempts count too.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  error = fd_ < 0 ? errno : 0;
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
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  error = fd_ < 0 ? errno : 0;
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
    // End of file is no error: asking for 512 bytes with 100 left returns 100 and error 0.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t BinaryFile::Write(const void* data, size_t size, int& error) {
  ++changesMade;
  error = 0;
  size_t done = 0;
  const auto* bytes = static_cast<const char*>(data);
  while (done < size) {
    ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool BinaryFile::Close(int& error) {
  error = 0;
  if (fd_ < 0) return true;
  int result = ::close(fd_);
  // Cleared even when close fails, so the destructor cannot close a number the system has since
  // reused.
  fd_ = -1;
  if (result != 0) error = errno;
  return result == 0;
}
