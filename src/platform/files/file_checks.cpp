#include "platform/files/file_checks.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {
struct Reservation {
  FileRole Role;
  int Count;
};
using ReservedFiles = std::map<std::pair<uint64_t, uint64_t>, Reservation>;
// Never destroyed: images held by objects of static lifetime give their
// files back when the program ends, after this file's statics may be gone.
ReservedFiles& ReservedList() {
  static auto* files = new ReservedFiles;
  return *files;
}

int RoleRefusal(FileRole role) {
  switch (role) {
    case FileRole::Image:
      return kFileIsReserved;
    case FileRole::FaultFile:
      return kFileIsFaultFile;
    case FileRole::Script:
      return kFileIsScript;
  }
  return kFileIsReserved;
}

// The name part of a path.
std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// Every folder on the way to folder, judged by the shared-folder link rule.
int FolderLinkRefusal(const std::string& folder) {
  if (folder == "." || folder == "/") return 0;
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string step = slash == std::string::npos ? folder : folder.substr(0, slash);
    if (!step.empty() && step.back() != '/' && ForeignLinkInSharedFolder(step)) {
      return kFileIsForeignFolderLink;
    }
    if (slash == std::string::npos) return 0;
  }
}

void ReserveFile(uint64_t device, uint64_t inode, FileRole role) {
  auto [entry, added] = ReservedList().emplace(std::make_pair(device, inode), Reservation{role, 1});
  if (!added) ++entry->second.Count;
}

void ReleaseFile(uint64_t device, uint64_t inode) {
  const auto entry = ReservedList().find({device, inode});
  if (entry != ReservedList().end() && --entry->second.Count <= 0) ReservedList().erase(entry);
}

FileReservation::FileReservation(uint64_t device, uint64_t inode, FileRole role)
    : held_(true), device_(device), inode_(inode) {
  ReserveFile(device, inode, role);
}

FileReservation& FileReservation::operator=(FileReservation&& other) noexcept {
  if (this != &other) {
    if (held_) ReleaseFile(device_, inode_);
    held_ = std::exchange(other.held_, false);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

FileReservation::~FileReservation() {
  if (held_) ReleaseFile(device_, inode_);
}

bool ReserveOpenFile(int fd, FileRole role) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return false;
  ReserveFile(info.st_dev, info.st_ino, role);
  return true;
}

void ForgetReservedFiles() { ReservedList().clear(); }

int ReservedRefusal(const struct stat& info) {
  const auto found = ReservedList().find({info.st_dev, info.st_ino});
  return found == ReservedList().end() ? 0 : RoleRefusal(found->second.Role);
}

std::string FileErrorText(int error) {
  switch (error) {
    case kFileIsReserved:
      return "is an image this run uses";
    case kFileIsLocked:
      return "is locked by another program";
    case kFileIsForeignLink:
      return "is a symlink of another user in a shared folder";
    case kFileIsFaultFile:
      return "is a fault file this run uses";
    case kFileIsScript:
      return "is a script this run runs";
    case kFileWasReplaced:
      return "changed while it was looked at";
    case kFileIsDanglingLink:
      return "is a link to a file that does not exist";
    case kFileIsBlockDevice:
      return "is a block device";
    case kFileIsSocket:
      return "is a socket";
    case kFileIsFolder:
      return "is a folder";
    case kFileIsForeignFolderLink:
      return "lies behind a symlink of another user in a shared folder";
    case kFileIsWriteProtected:
      return "is write-protected";
    case kFileIsNotRegular:
      return "is not a regular file";
    default:
      return std::strerror(error);
  }
}

// A shared flock conflicts with any exclusive one, and an open file
// description lock query finds both the open file description locks and the
// classic record locks of others.
bool LockedByAnother(int fd) {
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  flock(fd, LOCK_UN);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool ModeAllowsWriting(const struct stat& info) {
  if (info.st_uid == geteuid()) return (info.st_mode & S_IWUSR) != 0;
  if (info.st_gid == getegid()) return (info.st_mode & S_IWGRP) != 0;
  gid_t groups[256];
  const int count = getgroups(256, groups);
  for (int i = 0; i < count; ++i) {
    if (groups[i] == info.st_gid) return (info.st_mode & S_IWGRP) != 0;
  }
  return (info.st_mode & S_IWOTH) != 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The rule the kernel can apply to every symlink (protected symlinks): in a
// world-writable sticky folder, a symlink is followed only when it belongs to
// us or to the folder's owner.
bool ForeignLinkInSharedFolder(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  struct stat shared {};
  if (stat(FolderOf(path).c_str(), &shared) != 0) return true;
  const bool sticky = (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
  return sticky && link.st_uid != geteuid() && link.st_uid != shared.st_uid;
}

int JudgeDestination(const std::string& path, Destination& destination) {
  destination = Destination{};
  if (path.empty()) return ENOENT;
  if (path.back() == '/') return kFileIsFolder;
  const std::string folder = FolderOf(path);
  if (const int refusal = FolderLinkRefusal(folder); refusal != 0) return refusal;
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) {
    if (errno != ENOENT) return errno;
    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) != 0) return errno;
    if (!S_ISDIR(folderInfo.st_mode)) return ENOTDIR;
    if (access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    destination.Target = path;
    return 0;
  }
  destination.Target = path;
  if (S_ISLNK(named.st_mode)) {
    if (ForeignLinkInSharedFolder(path)) return kFileIsForeignLink;
    if (stat(path.c_str(), &named) != 0) return errno == ENOENT ? kFileIsDanglingLink : errno;
    // A regular file is replaced where the link leads, so the link stays.
    char resolved[PATH_MAX];
    if (S_ISREG(named.st_mode)) {
      if (realpath(path.c_str(), resolved) == nullptr) return errno;
      destination.Target = resolved;
    }
  }
  destination.Exists = true;
  destination.Status = named;
  if (S_ISDIR(named.st_mode)) return kFileIsFolder;
  if (S_ISBLK(named.st_mode)) return kFileIsBlockDevice;
  if (S_ISSOCK(named.st_mode)) return kFileIsSocket;
  if (const int refusal = ReservedRefusal(named); refusal != 0) return refusal;
  if (!S_ISREG(named.st_mode)) return 0;  // a character device or FIFO, written into
  if (!ModeAllowsWriting(named)) return kFileIsWriteProtected;
  int fd = open(destination.Target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = open(destination.Target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat opened {};
  const bool same = fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
                    opened.st_ino == named.st_ino && S_ISREG(opened.st_mode);
  const bool locked = same && LockedByAnother(fd);
  close(fd);
  if (!same) return kFileWasReplaced;
  if (locked) return kFileIsLocked;
  const std::string targetFolder = FolderOf(destination.Target);
  if (access(targetFolder.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

int OpenSource(const std::string& path, bool regularOnly, int& error, int alsoAllowed) {
  error = 0;
  if (const int refusal = FolderLinkRefusal(FolderOf(path)); refusal != 0) {
    error = refusal;
    return -1;
  }
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) {
    error = errno;
    return -1;
  }
  if (S_ISLNK(named.st_mode)) {
    if (ForeignLinkInSharedFolder(path)) {
      error = kFileIsForeignLink;
      return -1;
    }
    if (stat(path.c_str(), &named) != 0) {
      error = errno == ENOENT ? kFileIsDanglingLink : errno;
      return -1;
    }
  }
  // Looked at before it is opened, so that a FIFO or device is never opened
  // when only a file will do.
  if (regularOnly && !S_ISREG(named.st_mode)) {
    error = kFileIsNotRegular;
  } else if (S_ISDIR(named.st_mode)) {
    error = kFileIsFolder;
  }
  if (error == 0) error = ReservedRefusal(named);
  if (error != 0 && error == alsoAllowed) error = 0;
  if (error != 0) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    error = errno;
  } else if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    error = kFileWasReplaced;
  } else if (S_ISREG(opened.st_mode) && LockedByAnother(fd)) {
    error = kFileIsLocked;
  } else if (!S_ISREG(opened.st_mode)) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {
// Gives the written temporary file the name, unless (for a new file) one
// appeared meanwhile.
bool NameWrittenFile(int folder, const std::string& temporary, const std::string& name,
                     bool replace) {
  if (replace) return renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
  if (renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link never replaces.
  if (linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0) return false;
  unlinkat(folder, temporary.c_str(), 0);
  return true;
}

// A regular file, or a new one: written beside it and renamed over it, so
// that a reader sees the old file or the new one, never a part of it.
int ReplaceRegularFile(const Destination& destination, std::string_view text, mode_t newMode) {
  PendingFile file;
  file.Judged = destination;
  if (const int failure = OpenPendingFile(file); failure != 0) return failure;
  if (const int failure = WriteAll(file.Fd, text.data(), text.size()); failure != 0) {
    DropPendingFile(file);
    return failure;
  }
  return FinishPendingFile(file, newMode);
}

// A character device or FIFO: opened as it is, never created, and written
// into when it is still what was judged.
int WriteIntoNode(const std::string& path, const Destination& destination, std::string_view text) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat opened {};
  int failure = 0;
  if (fstat(fd, &opened) != 0) {
    failure = errno;
  } else if (opened.st_dev != destination.Status.st_dev ||
             opened.st_ino != destination.Status.st_ino ||
             (opened.st_mode & S_IFMT) != (destination.Status.st_mode & S_IFMT)) {
    failure = kFileWasReplaced;
  } else {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    failure = WriteAll(fd, text.data(), text.size());
  }
  if (close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}
}  // namespace

int WriteDestination(const std::string& path, std::string_view text, mode_t newMode,
                     bool regularOnly) {
  Destination destination;
  if (const int refusal = JudgeDestination(path, destination); refusal != 0) return refusal;
  if (destination.Exists && !S_ISREG(destination.Status.st_mode)) {
    if (regularOnly) return kFileIsNotRegular;
    return WriteIntoNode(path, destination, text);
  }
  return ReplaceRegularFile(destination, text, newMode);
}

int WriteAll(int fd, const void* data, size_t size, size_t* done) {
  const auto* bytes = static_cast<const char*>(data);
  size_t written = 0;
  int failure = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    failure = n < 0 ? errno : ENOSPC;  // a write that moves nothing lost data
    break;
  }
  if (done != nullptr) *done = written;
  return failure;
}

int OpenPendingFile(PendingFile& file) {
  file.Name = BaseOf(file.Judged.Target);
  file.Folder = open(FolderOf(file.Judged.Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file.Folder < 0) return errno;
  for (int attempt = 0; attempt < 100 && file.Fd < 0; ++attempt) {
    file.Temporary =
        "." + file.Name + ".new-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    file.Fd = openat(file.Folder, file.Temporary.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.Fd < 0 && errno != EEXIST) break;
  }
  if (file.Fd < 0) {
    const int failure = errno;
    close(file.Folder);
    file.Folder = -1;
    return failure;
  }
  return 0;
}

int StartPendingFile(const std::string& path, PendingFile& file) {
  file = PendingFile();
  if (const int refusal = JudgeDestination(path, file.Judged); refusal != 0) return refusal;
  if (file.Judged.Exists && !S_ISREG(file.Judged.Status.st_mode)) return kFileIsNotRegular;
  return OpenPendingFile(file);
}

int FinishPendingFile(PendingFile& file, mode_t newMode) {
  const Destination& destination = file.Judged;
  const struct stat& old = destination.Status;
  int failure = 0;
  // A replaced file keeps its owner (where we may give it) and its mode.
  if (destination.Exists && geteuid() == 0) {
    if (fchown(file.Fd, old.st_uid, old.st_gid) != 0) failure = errno;
  }
  const mode_t mode = destination.Exists ? (old.st_mode & 07777) : newMode;
  if (failure == 0 && fchmod(file.Fd, mode) != 0) failure = errno;
  if (failure == 0 && fsync(file.Fd) != 0) failure = errno;
  if (close(file.Fd) != 0 && failure == 0) failure = errno;
  file.Fd = -1;
  // What the name leads to now must be what was judged: the same file, or
  // still nothing.
  if (failure == 0) {
    struct stat now {};
    const bool present = fstatat(file.Folder, file.Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (present != destination.Exists ||
        (present && (now.st_dev != old.st_dev || now.st_ino != old.st_ino))) {
      failure = kFileWasReplaced;
    }
  }
  if (failure == 0 &&
      !NameWrittenFile(file.Folder, file.Temporary, file.Name, destination.Exists)) {
    failure = errno == EEXIST ? kFileWasReplaced : errno;
  }
  if (failure != 0) unlinkat(file.Folder, file.Temporary.c_str(), 0);
  close(file.Folder);
  file.Folder = -1;
  return failure;
}

void DropPendingFile(PendingFile& file) {
  if (file.Fd >= 0) close(file.Fd);
  file.Fd = -1;
  if (file.Folder >= 0) {
    unlinkat(file.Folder, file.Temporary.c_str(), 0);
    close(file.Folder);
  }
  file.Folder = -1;
}
