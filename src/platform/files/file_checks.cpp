#include "platform/files/file_checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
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

namespace {
std::string Identity(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::vector<std::string>& OtherCardFiles() {
  static auto* files = new std::vector<std::string>;
  return *files;
}
}  // namespace

std::string FilePlace(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return Identity(info);
  if (::stat(FolderOf(path).c_str(), &info) != 0) return path;
  return Identity(info) + "/" + BaseOf(path);
}

void SetOtherCardFiles(std::vector<std::string> paths) { OtherCardFiles() = std::move(paths); }

int OtherCardRefusal(const std::string& path, const struct stat* opened) {
  if (OtherCardFiles().empty()) return 0;
  const std::string place = opened != nullptr ? Identity(*opened) : FilePlace(path);
  for (const std::string& other : OtherCardFiles()) {
    if (FilePlace(other) == place) return kFileIsOtherCards;
  }
  return 0;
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
    case kFileIsForeignFile:
      return "belongs to another user in a shared folder";
    case kFileIsOtherCards:
      return "is a file of another card of this test";
    case kFileIsNotSink:
      return "is a character device that is neither a terminal nor /dev/null";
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

namespace {
// A folder others may write, sticky or not: its entries may be another
// user's. Such a folder that cannot be examined counts as one.
bool SharedFolder(const std::string& folder, uid_t& owner) {
  struct stat shared {};
  if (stat(folder.c_str(), &shared) != 0) {
    owner = static_cast<uid_t>(-1);
    return true;
  }
  owner = shared.st_uid;
  return (shared.st_mode & S_IWOTH) != 0;
}

bool ForeignIn(const struct stat& info, const std::string& folder) {
  uid_t owner = 0;
  return SharedFolder(folder, owner) && info.st_uid != geteuid() && info.st_uid != owner;
}
}  // namespace

// The rule the kernel can apply to every symlink (protected symlinks), also
// in a folder without the sticky bit: in a folder others may write, a
// symlink is followed only when it belongs to us or to the folder's owner.
bool ForeignLinkInSharedFolder(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  return ForeignIn(link, FolderOf(path));
}

bool ForeignFileInSharedFolder(const struct stat& info, const std::string& folder) {
  return ForeignIn(info, folder);
}

bool CharacterDeviceTakesText(const struct stat& info) {
  if (!S_ISCHR(info.st_mode)) return false;
  const unsigned major = ::major(info.st_rdev), minor = ::minor(info.st_rdev);
  if (major == 1) return minor == 3 || minor == 5 || minor == 7;  // null, zero, full
  // Virtual consoles and serial lines, /dev/tty and /dev/console, and the
  // pseudo-terminals (old and new).
  return major == 4 || major == 5 || major == 3 || (major >= 136 && major <= 143);
}

namespace {
constexpr int kMostLinksFollowed = 8;
constexpr long kProcFileSystem = 0x9fa0;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

int Refuse(int& error, int reason, int fd = -1) {
  if (fd >= 0) close(fd);
  error = reason;
  return -1;
}

bool Writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// The descriptor made to block again, with its status; refused when it is a
// character device that takes no text and is opened for writing.
int Opened(int fd, const OpenRule& rule, struct stat& opened, int& error) {
  if (Writing(rule.Flags) && S_ISCHR(opened.st_mode) && !CharacterDeviceTakesText(opened)) {
    return Refuse(error, kFileIsNotSink, fd);
  }
  if (!rule.JudgeOnly || S_ISREG(opened.st_mode)) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  error = 0;
  return fd;
}

// The kernel's own links (/proc/self/fd/N, where /dev/stdin leads): what
// they lead to is the program's own open file, so the rest of the name from
// folder is opened as the kernel follows it and judged by what it opened.
int OpenKernelLink(int folder, const std::string& rest, const OpenRule& rule, struct stat& opened,
                   int& error) {
  const int fd =
      openat(folder, rest.c_str(), (rule.Flags & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Refuse(error, errno);
  if (fstat(fd, &opened) != 0) return Refuse(error, errno, fd);
  if (rule.RegularOnly && !S_ISREG(opened.st_mode)) return Refuse(error, kFileIsNotRegular, fd);
  if (S_ISDIR(opened.st_mode)) return Refuse(error, kFileIsFolder, fd);
  if (S_ISBLK(opened.st_mode)) return Refuse(error, kFileIsBlockDevice, fd);
  return Opened(fd, rule, opened, error);
}

bool OnKernelFiles(int folder) {
  struct statfs where {};
  return fstatfs(folder, &where) == 0 && where.f_type == kProcFileSystem;
}

// The rule of shared folders for an entry of the held folder.
bool ForeignInHeld(const struct stat& entry, int folder) {
  struct stat shared {};
  if (fstat(folder, &shared) != 0) return true;
  return (shared.st_mode & S_IWOTH) != 0 && entry.st_uid != geteuid() &&
         entry.st_uid != shared.st_uid;
}

// The names of a path, without empty ones and ".".
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(start, slash - start);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = slash + 1;
  }
  return names;
}

// What the link name in folder, judged as judged, says: held first (O_PATH),
// so that a link put in its place meanwhile is not read instead.
int ReadHeldLink(int folder, const std::string& name, const struct stat& judged,
                 std::string& target) {
  const int link = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return errno;
  struct stat held {};
  int failure = fstat(link, &held) != 0 ? errno : 0;
  if (failure == 0 && !SameFile(held, judged)) failure = kFileWasReplaced;
  char text[PATH_MAX];
  const ssize_t length = failure == 0 ? readlinkat(link, "", text, sizeof text - 1) : -1;
  if (failure == 0 && length <= 0) failure = length < 0 ? errno : ENOENT;
  close(link);
  if (failure == 0) target.assign(text, static_cast<size_t>(length));
  return failure;
}

std::string Joined(const std::deque<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
  return path;
}

// Walks path from the folder base (its links by the same rule), a folder
// at a time: each held (O_PATH, O_NOFOLLOW) and compared with the look that
// judged it, so no name is looked up twice. The last name is judged and
// opened in the folder held last.
int OpenJudgedFrom(int base, const std::string& path, const OpenRule& rule, struct stat& opened,
                   int& error, int& links) {
  if (path.empty()) return Refuse(error, ENOENT);
  int folder = openat(base, path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Refuse(error, errno);
  std::deque<std::string> names = NamesOf(path);
  const int folderRefusal = rule.RegularOnly ? kFileIsNotRegular : kFileIsFolder;
  if (names.empty() || path.back() == '/') return Refuse(error, folderRefusal, folder);
  struct stat named {};
  while (names.size() > 1) {
    const std::string name = names.front();
    names.pop_front();
    if (fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return Refuse(error, errno, folder);
    }
    if (S_ISLNK(named.st_mode)) {
      if (OnKernelFiles(folder)) {
        names.push_front(name);
        const int fd = OpenKernelLink(folder, Joined(names), rule, opened, error);
        close(folder);
        return fd;
      }
      if (ForeignInHeld(named, folder)) return Refuse(error, kFileIsForeignFolderLink, folder);
      if (++links > kMostLinksFollowed) return Refuse(error, ELOOP, folder);
      std::string target;
      if (const int failure = ReadHeldLink(folder, name, named, target); failure != 0) {
        return Refuse(error, failure, folder);
      }
      const std::deque<std::string> more = NamesOf(target);
      names.insert(names.begin(), more.begin(), more.end());
      if (target[0] == '/') {
        close(folder);
        folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return Refuse(error, errno);
      }
      if (names.empty()) return Refuse(error, folderRefusal, folder);
      continue;
    }
    if (!S_ISDIR(named.st_mode)) return Refuse(error, ENOTDIR, folder);
    const int next = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    struct stat held {};
    const bool same = next >= 0 && fstat(next, &held) == 0 && SameFile(held, named);
    const int failure = next < 0 ? (errno == ENOTDIR || errno == ELOOP ? kFileWasReplaced : errno)
                                 : (same ? 0 : kFileWasReplaced);
    close(folder);
    folder = next;
    if (failure != 0) return Refuse(error, failure, folder);
  }
  const std::string name = names.front();
  const int access = rule.Flags & O_ACCMODE;
  if (fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT || (rule.Flags & O_CREAT) == 0) return Refuse(error, errno, folder);
    // Made only where nothing is: a file or link that appears meanwhile is
    // never opened in its place.
    const int fd =
        openat(folder, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
               rule.NewMode);
    close(folder);
    if (fd < 0) return Refuse(error, errno == EEXIST ? kFileWasReplaced : errno);
    if (fstat(fd, &opened) != 0) return Refuse(error, errno, fd);
    return Opened(fd, rule, opened, error);
  }
  if (S_ISLNK(named.st_mode)) {
    if (OnKernelFiles(folder)) {
      const int fd = OpenKernelLink(folder, name, rule, opened, error);
      close(folder);
      return fd;
    }
    if (ForeignInHeld(named, folder)) return Refuse(error, kFileIsForeignLink, folder);
    if (++links > kMostLinksFollowed) return Refuse(error, ELOOP, folder);
    std::string target;
    if (const int failure = ReadHeldLink(folder, name, named, target); failure != 0) {
      return Refuse(error, failure, folder);
    }
    // A link that leads nowhere is never followed to make its target.
    OpenRule followed = rule;
    followed.Flags &= ~O_CREAT;
    const int fd = OpenJudgedFrom(folder, target, followed, opened, error, links);
    close(folder);
    if (fd < 0 && error == ENOENT) error = kFileIsDanglingLink;
    return fd;
  }
  int refusal = 0;
  if (rule.RegularOnly && !S_ISREG(named.st_mode)) {
    refusal = kFileIsNotRegular;
  } else if (S_ISDIR(named.st_mode)) {
    refusal = kFileIsFolder;
  } else if (S_ISBLK(named.st_mode)) {
    refusal = kFileIsBlockDevice;
  } else if (S_ISSOCK(named.st_mode)) {
    refusal = kFileIsSocket;
  } else if (Writing(rule.Flags) && ForeignInHeld(named, folder)) {
    refusal = kFileIsForeignFile;
  } else if (Writing(rule.Flags) && S_ISCHR(named.st_mode) && !CharacterDeviceTakesText(named)) {
    refusal = kFileIsNotSink;
  }
  if (refusal != 0) return Refuse(error, refusal, folder);
  // A file only judged is held (anything but a regular file) or opened for
  // reading, or for writing when it may not be read: its locks are seen so.
  int flags = (rule.Flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NONBLOCK | O_NOCTTY;
  if (rule.JudgeOnly) flags = S_ISREG(named.st_mode) ? O_RDONLY | O_NONBLOCK : O_PATH;
  int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && rule.JudgeOnly && S_ISREG(named.st_mode)) {
    fd = openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  }
  const int cause = errno;
  close(folder);
  // A link in its place now: not what was judged.
  if (fd < 0) return Refuse(error, cause == ELOOP ? kFileWasReplaced : cause);
  if (fstat(fd, &opened) != 0) return Refuse(error, errno, fd);
  if (!SameFile(opened, named)) return Refuse(error, kFileWasReplaced, fd);
  return Opened(fd, rule, opened, error);
}
}  // namespace

int OpenJudged(const std::string& path, const OpenRule& rule, struct stat& opened, int& error) {
  opened = {};
  int links = 0;
  return OpenJudgedFrom(AT_FDCWD, path, rule, opened, error, links);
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
    return OtherCardRefusal(path, nullptr);
  }
  destination.Target = path;
  const OpenRule rule{O_WRONLY, 0, false, true};
  int error = 0;
  const int fd = OpenJudged(path, rule, destination.Status, error);
  if (fd < 0) {
    struct stat now {};
    if (error == EACCES && stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
        !ModeAllowsWriting(now)) {
      return kFileIsWriteProtected;
    }
    return error;
  }
  destination.Exists = true;
  const struct stat& opened = destination.Status;
  // A regular file is replaced where its link leads, so the link stays: the
  // rename at the end checks that the name there still holds this file.
  char resolved[PATH_MAX];
  int refusal = 0;
  if (S_ISLNK(named.st_mode) && S_ISREG(opened.st_mode)) {
    if (realpath(path.c_str(), resolved) == nullptr) {
      refusal = errno;
    } else {
      destination.Target = resolved;
    }
  }
  if (refusal == 0) refusal = ReservedRefusal(opened);
  if (refusal == 0) refusal = OtherCardRefusal(path, &opened);
  if (refusal == 0 && S_ISREG(opened.st_mode)) {
    if (!ModeAllowsWriting(opened)) {
      refusal = kFileIsWriteProtected;
    } else if (LockedByAnother(fd)) {
      refusal = kFileIsLocked;
    } else if (access(FolderOf(destination.Target).c_str(), W_OK | X_OK) != 0) {
      refusal = errno;
    }
  }
  close(fd);
  return refusal;
}

int OpenSource(const std::string& path, bool regularOnly, int& error, int alsoAllowed) {
  struct stat opened {};
  const int fd = OpenJudged(path, OpenRule{O_RDONLY, 0, regularOnly, false}, opened, error);
  if (fd < 0) return -1;
  error = ReservedRefusal(opened);
  if (error != 0 && error == alsoAllowed) error = 0;
  if (error == 0 && S_ISREG(opened.st_mode) && LockedByAnother(fd)) error = kFileIsLocked;
  if (error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string prefix = "." + BaseOf(path) + ".new-";
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  const int folderFd = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // .NAME.new-PID-N: left by a run that is gone (a killed one).
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || end == nullptr || *end != '-') continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
    unlinkat(folderFd, name.c_str(), 0);
  }
  closedir(listing);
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
int ReplaceRegularFile(const Destination& destination, const FileContent& content, mode_t newMode,
                       bool removeOld, bool* oldRemoved) {
  const std::string name = BaseOf(destination.Target);
  RemoveStaleTemporaries(destination.Target);
  const int folder = open(FolderOf(destination.Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = "." + name + ".new-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int failure = errno;
    close(folder);
    return failure;
  }
  const struct stat& old = destination.Status;
  int failure = content.Produce(fd, content.Context);
  // A replaced file keeps its owner (where we may give it) and its mode.
  if (failure == 0 && destination.Exists && geteuid() == 0) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) failure = errno;
  }
  const mode_t mode = destination.Exists ? (old.st_mode & 07777) : newMode;
  if (failure == 0 && fchmod(fd, mode) != 0) failure = errno;
  if (failure == 0 && fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && failure == 0) failure = errno;
  // What the name leads to now must be what was judged: the same file, or
  // still nothing.
  if (failure == 0) {
    struct stat now {};
    const bool present = fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (present != destination.Exists ||
        (present && (now.st_dev != old.st_dev || now.st_ino != old.st_ino))) {
      failure = kFileWasReplaced;
    }
  }
  if (failure == 0 && !NameWrittenFile(folder, temporary, name, destination.Exists)) {
    failure = errno == EEXIST ? kFileWasReplaced : errno;
  }
  if (failure != 0) unlinkat(folder, temporary.c_str(), 0);
  if (failure != 0 && failure != kFileWasReplaced && removeOld && destination.Exists) {
    struct stat now {};
    if (fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == old.st_dev &&
        now.st_ino == old.st_ino && unlinkat(folder, name.c_str(), 0) == 0 &&
        oldRemoved != nullptr) {
      *oldRemoved = true;
    }
  }
  close(folder);
  return failure;
}

// A character device or FIFO: opened as it is, never created, and written
// into when it is still what was judged.
int WriteIntoNode(const std::string& path, const Destination& destination,
                  const FileContent& content) {
  struct stat opened {};
  int failure = 0;
  const int fd = OpenJudged(path, OpenRule{O_WRONLY, 0, false, false}, opened, failure);
  if (fd < 0) return failure;
  if (!SameFile(opened, destination.Status)) {
    failure = kFileWasReplaced;
  } else {
    failure = content.Produce(fd, content.Context);
  }
  if (close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}
}  // namespace

int WriteDestination(const std::string& path, const FileContent& content, mode_t newMode,
                     bool regularOnly, bool removeOld, bool* oldRemoved) {
  if (oldRemoved != nullptr) *oldRemoved = false;
  Destination destination;
  if (const int refusal = JudgeDestination(path, destination); refusal != 0) return refusal;
  if (destination.Exists && !S_ISREG(destination.Status.st_mode)) {
    if (regularOnly) return kFileIsNotRegular;
    return WriteIntoNode(path, destination, content);
  }
  return ReplaceRegularFile(destination, content, newMode, removeOld, oldRemoved);
}

int WriteDestination(const std::string& path, std::string_view text, mode_t newMode,
                     bool regularOnly) {
  const FileContent content{[](int fd, void* context) {
                              const auto* whole = static_cast<const std::string_view*>(context);
                              return WriteAll(fd, whole->data(), whole->size());
                            },
                            &text};
  return WriteDestination(path, content, newMode, regularOnly);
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
