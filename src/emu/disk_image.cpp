#include "emu/disk_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emu/drive_location.h"
#include "platform/files/file_checks.h"
#include "platform/terminal/error_line.h"

namespace {

constexpr uint64_t kSectorBytes = 512;

// The system calls every image goes through; a test replaces them to make
// the file system fail (SetImageCallsForTesting).
ImageReadCall readCall = ::pread;
ImageWriteCall writeCall = ::pwrite;

std::string Describe(const Geometry& g) {
  return std::to_string(g.Cylinders) + "/" + std::to_string(g.Heads) + "/" +
         std::to_string(g.Sectors);
}

std::string SystemError(const std::string& path, const std::string& what) {
  return "image " + path + ": " + what + ": " + std::strerror(errno);
}

// Takes both kinds of lock before anything is looked at, so that two programs
// never decide about the same file at the same time: flock, and an open file
// description lock over the whole file, the kind virtual machines take.
bool Lock(int fd, const std::string& path, std::string& error) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fcntl(fd, F_OFD_SETLK, &whole) == 0) return true;
  if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES) {
    error = "image " + path + " is in use by another program (locked)";
  } else {
    error = SystemError(path, "cannot lock");
  }
  return false;
}

std::unique_ptr<DiskImage> Fail(int fd, std::string& error, std::string message) {
  if (fd >= 0) close(fd);
  error = std::move(message);
  return nullptr;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A new image is made under a hidden name in the same folder, brought to its
// full size, and only then given its name: a failed creation, or one that is
// killed half way, leaves no image behind.
int CreateUnderTemporaryName(const std::string& path, std::string& temporary) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary =
        folder + "." + base + ".new-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the new file its name unless a file of that name appeared meanwhile
// (errno EEXIST then).
bool NameNewImage(const std::string& temporary, const std::string& path) {
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link never replaces.
  if (link(temporary.c_str(), path.c_str()) != 0) return false;
  unlink(temporary.c_str());
  return true;
}

}  // namespace

void SetImageCallsForTesting(ImageReadCall read, ImageWriteCall write) {
  readCall = read != nullptr ? read : ::pread;
  writeCall = write != nullptr ? write : ::pwrite;
}

bool GeometryFromImageSize(uint64_t bytes, Geometry& geometry) {
  if (bytes == 0 || bytes % kSectorBytes != 0) return false;
  const uint64_t sectors = bytes / kSectorBytes;
  if (sectors == kDefaultGeometry.TotalSectors()) {
    geometry = kDefaultGeometry;
    return true;
  }
  if (sectors > kLargestGeometry.TotalSectors()) {
    geometry = kLargestGeometry;
    geometry.Lba = sectors;
    return true;
  }
  constexpr uint64_t kTrack = 16 * 63;
  if (sectors % kTrack == 0 && sectors / kTrack <= kMaxCylinders) {
    geometry = Geometry{static_cast<int>(sectors / kTrack), 16, 63};
    return true;
  }
  return false;
}

std::string ImageSizeAdvice(uint64_t bytes) {
  if (bytes % kSectorBytes != 0)
    return "which is no whole number of 512-byte sectors and fits no geometry";
  const uint64_t sectors = bytes / kSectorBytes;
  if (sectors == 0) return "which holds no sector and fits no geometry";
  Geometry g;
  constexpr uint64_t kTrack = 16 * 63;
  if (sectors >= kTrack) {
    g = Geometry{static_cast<int>(std::min<uint64_t>(sectors / kTrack, kMaxCylinders)), 16, 63};
  } else {
    g.Sectors = static_cast<int>(std::min<uint64_t>(sectors, 63));
    g.Heads = static_cast<int>(std::min<uint64_t>(sectors / g.Sectors, 16));
    g.Cylinders = static_cast<int>(sectors / (g.Heads * g.Sectors));
  }
  std::string advice =
      "which gives no geometry; name one with geometry=C/H/S, such as geometry=" + Describe(g);
  if (g.TotalSectors() < sectors) advice += " (the sectors beyond it are reached by LBA)";
  return advice;
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, Geometry& geometry,
                                           std::string& error) {
  return Open(path, geometry, error, true);
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, Geometry& geometry,
                                           std::string& error, bool mayCreate) {
  // Judged by the rule of every file on what was opened (OpenJudged): a
  // link planted by another user in a shared folder is not followed, one
  // that leads nowhere is never followed to make its target, and a name
  // swapped for another file or link meanwhile is refused. A device or FIFO
  // is refused before it is opened.
  struct stat info {};
  int refusal = 0;
  int fd = OpenJudged(path, OpenRule{O_RDWR, 0, true, false}, info, refusal);
  if (fd < 0 && refusal == ENOENT && mayCreate) return Create(path, geometry, error);
  if (fd < 0 && refusal == EACCES) {
    // Told apart from other refusals by its mode, seen on what was opened.
    const int reader = OpenJudged(path, OpenRule{O_RDONLY, 0, true, false}, info, refusal);
    if (reader >= 0 && !ModeAllowsWriting(info)) {
      return Fail(
          reader, error,
          "image " + path + " is write-protected (mode " + Octal(info.st_mode) + "); refused");
    }
    if (reader >= 0) close(reader);
    errno = EACCES;
    return Fail(-1, error, SystemError(path, "cannot open"));
  }
  if (refusal == kFileIsNotRegular) {
    return Fail(-1, error, "image " + path + " is not a regular file; refused");
  }
  if (fd < 0 && refusal > 0) {
    errno = refusal;
    return Fail(-1, error, SystemError(path, "cannot open"));
  }
  if (fd < 0) return Fail(-1, error, "image " + path + " " + FileErrorText(refusal) + "; refused");
  if (!ModeAllowsWriting(info)) {
    return Fail(
        fd, error,
        "image " + path + " is write-protected (mode " + Octal(info.st_mode) + "); refused");
  }
  if (!Lock(fd, path, error)) return Fail(fd, error, error);
  // Its size as it is under the lock.
  if (fstat(fd, &info) != 0) return Fail(fd, error, SystemError(path, "cannot examine"));
  // What a killed creation of it left beside it goes at this start.
  RemoveStaleTemporaries(path);
  const uint64_t bytes = static_cast<uint64_t>(info.st_size);
  if (geometry.Cylinders != 0) {
    const uint64_t expected = geometry.TotalSectors() * kSectorBytes;
    // An image of whole sectors beyond the geometry is a card whose LBA
    // reaches more sectors than its geometry, as some cards have.
    if (bytes > expected && bytes % kSectorBytes == 0) {
      geometry.Lba = bytes / kSectorBytes;
    } else if (bytes != expected) {
      return Fail(fd, error,
                  "image " + path + " holds " + std::to_string(bytes) + " bytes, but geometry " +
                      Describe(geometry) + " needs at least " + std::to_string(expected) +
                      " bytes in whole 512-byte sectors; refused");
    }
  } else if (!GeometryFromImageSize(bytes, geometry)) {
    return Fail(fd, error,
                "image " + path + " holds " + std::to_string(bytes) + " bytes, " +
                    ImageSizeAdvice(bytes) + "; refused");
  }
  return std::unique_ptr<DiskImage>(
      new DiskImage(fd, path, geometry.LbaSectors(), false, info.st_dev, info.st_ino));
}

std::unique_ptr<DiskImage> DiskImage::Create(const std::string& path, Geometry& geometry,
                                             std::string& error) {
  if (geometry.Cylinders == 0) geometry = kDefaultGeometry;
  std::string temporary;
  RemoveStaleTemporaries(path);
  const int fd = CreateUnderTemporaryName(path, temporary);
  if (fd < 0) return Fail(-1, error, SystemError(path, "cannot create"));
  const off_t bytes = static_cast<off_t>(geometry.LbaSectors() * kSectorBytes);
  struct stat info {};
  if (!Lock(fd, path, error) || ftruncate(fd, bytes) != 0 || fstat(fd, &info) != 0 ||
      !NameNewImage(temporary, path)) {
    const bool exists = errno == EEXIST;
    const std::string message = SystemError(path, "cannot create");
    unlink(temporary.c_str());
    close(fd);
    // Someone else created it meanwhile: treat it as an existing image (once:
    // a name that neither opens nor takes a new file is an error).
    if (exists) return Open(path, geometry, error, false);
    error = message;
    return nullptr;
  }
  return std::unique_ptr<DiskImage>(
      new DiskImage(fd, path, geometry.LbaSectors(), true, info.st_dev, info.st_ino));
}

DiskImage::~DiskImage() {
  struct stat named {};
  if (discard_ && stat(path_.c_str(), &named) == 0 && named.st_dev == device_ &&
      named.st_ino == inode_) {
    unlink(path_.c_str());
  } else {
    Flush();
  }
  close(fd_);
}

bool DiskImage::Read(uint64_t lba, uint32_t count, uint8_t* data) {
  size_t left = count * kSectorBytes;
  off_t offset = static_cast<off_t>(lba * kSectorBytes);
  while (left > 0) {
    const ssize_t moved = readCall(fd_, data, left, offset);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      if (moved == 0) errno = EIO;  // the file shrank under us
      return false;
    }
    data += moved;
    left -= static_cast<size_t>(moved);
    offset += moved;
  }
  return true;
}

bool DiskImage::Write(uint64_t lba, uint32_t count, const uint8_t* data) {
  unsynced_ = true;
  size_t left = count * kSectorBytes;
  off_t offset = static_cast<off_t>(lba * kSectorBytes);
  while (left > 0) {
    const ssize_t moved = writeCall(fd_, data, left, offset);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      if (moved == 0) errno = EIO;
      ReportWriteFailure();
      return false;
    }
    data += moved;
    left -= static_cast<size_t>(moved);
    offset += moved;
  }
  return true;
}

// Once per image: the drive reports a write fault, the user learns why.
void DiskImage::ReportWriteFailure() {
  const int cause = errno;
  if (writeFailureReported_) return;
  writeFailureReported_ = true;
  std::string why = cause == ENOSPC || cause == EDQUOT ? "no space left on the device"
                    : cause == EFBIG                   ? "file too large"
                    : cause == EIO                     ? "I/O error"
                                                       : std::strerror(cause);
  const std::string line = "image " + path_ + " cannot be written: " + why;
  (problemReport_ != nullptr ? problemReport_ : WriteErrorLine)(line);
  errno = cause;
}

void DiskImage::Flush() {
  if (unsynced_ && fdatasync(fd_) == 0) unsynced_ = false;
}
