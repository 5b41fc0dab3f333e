#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace {
std::set<std::pair<uint64_t, uint64_t>> reservedFiles;

// Another program's lock of either kind: a shared flock conflicts with any
// exclusive one, and an open file description lock query finds both the
// open file description locks and the classic record locks of others.
bool LockedByAnother(int fd) {
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  flock(fd, LOCK_UN);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// 0 when the open file may be used, else the reason to refuse it.
int Refusal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return errno;
  if (reservedFiles.count({info.st_dev, info.st_ino}) != 0) return kFileIsReserved;
  if (S_ISREG(info.st_mode) && LockedByAnother(fd)) return kFileIsLocked;
  return 0;
}

// The rule the kernel can apply to every symlink (protected symlinks): in a
// world-writable sticky folder, a symlink is followed only when it belongs to
// us or to the folder's owner.
bool ForeignLinkInSharedFolder(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  struct stat shared {};
  if (stat(folder.c_str(), &shared) != 0) return true;
  const bool sticky = (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
  return sticky && link.st_uid != geteuid() && link.st_uid != shared.st_uid;
}
}  // namespace

void ReserveFile(uint64_t device, uint64_t inode) { reservedFiles.insert({device, inode}); }
void ForgetReservedFiles() { reservedFiles.clear(); }

std::string FileErrorText(int error) {
  switch (error) {
    case kFileIsReserved:
      return "is an image this run uses";
    case kFileIsLocked:
      return "is locked by another program";
    case kFileIsForeignLink:
      return "is a symlink of another user in a shared folder";
    default:
      return std::strerror(error);
  }
}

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
  fd_ = -1;
  if (result != 0) error = errno;
  return result == 0;
}
