#include "emu/disk_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emu/drive_location.h"

namespace {

constexpr uint64_t kSectorBytes = 512;

ImageReadCall readCall = ::pread;
ImageWriteCall writeCall = ::pwrite;

std::string Describe(const Geometry& g) {
  return std::to_string(g.Cylinders) + "/" + std::to_string(g.Heads) + "/" +
         std::to_string(g.Sectors);
}

std::string SystemError(const std::string& path, const std::string& what) {
  return "image " + path + ": " + what + ": " + std::strerror(errno);
}

// Takes the lock before anything is looked at, so that two programs never
// decide about the same file at the same time.
bool Lock(int fd, const std::string& path, std::string& error) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) {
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
  constexpr uint64_t kTrack = 16 * 63;
  if (sectors % kTrack == 0 && sectors / kTrack <= kMaxCylinders) {
    geometry = Geometry{static_cast<int>(sectors / kTrack), 16, 63};
    return true;
  }
  return false;
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, Geometry& geometry,
                                           std::string& error) {
  const bool given = geometry.Cylinders != 0;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created = fd >= 0;
    // Someone else created it meanwhile: treat it as an existing image.
    if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) return Fail(-1, error, SystemError(path, "cannot open"));
  if (!Lock(fd, path, error)) return Fail(fd, error, error);

  struct stat info {};
  if (fstat(fd, &info) != 0) return Fail(fd, error, SystemError(path, "cannot examine"));
  if (!S_ISREG(info.st_mode)) {
    return Fail(fd, error, "image " + path + " is not a regular file; refused");
  }
  if (created) {
    if (!given) geometry = kDefaultGeometry;
    const off_t bytes = static_cast<off_t>(geometry.TotalSectors() * kSectorBytes);
    if (ftruncate(fd, bytes) != 0) {
      const std::string message = SystemError(path, "cannot create");
      unlink(path.c_str());
      return Fail(fd, error, message);
    }
  } else {
    const uint64_t bytes = static_cast<uint64_t>(info.st_size);
    if (given) {
      const uint64_t expected = geometry.TotalSectors() * kSectorBytes;
      if (bytes != expected) {
        return Fail(fd, error,
                    "image " + path + " holds " + std::to_string(bytes) +
                        " bytes, but geometry " + Describe(geometry) + " needs exactly " +
                        std::to_string(expected) + " bytes; refused");
      }
    } else if (!GeometryFromImageSize(bytes, geometry)) {
      return Fail(fd, error,
                  "image " + path + " holds " + std::to_string(bytes) +
                      " bytes, which gives no geometry; name one with geometry=C/H/S");
    }
  }
  return std::unique_ptr<DiskImage>(new DiskImage(fd, path, geometry.TotalSectors(), created));
}

DiskImage::~DiskImage() {
  Flush();
  close(fd_);
}

bool DiskImage::Read(uint32_t lba, uint32_t count, uint8_t* data) {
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

bool DiskImage::Write(uint32_t lba, uint32_t count, const uint8_t* data) {
  unsynced_ = true;
  size_t left = count * kSectorBytes;
  off_t offset = static_cast<off_t>(lba * kSectorBytes);
  while (left > 0) {
    const ssize_t moved = writeCall(fd_, data, left, offset);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      if (moved == 0) errno = EIO;
      return false;
    }
    data += moved;
    left -= static_cast<size_t>(moved);
    offset += moved;
  }
  return true;
}

void DiskImage::Flush() {
  if (unsynced_ && fdatasync(fd_) == 0) unsynced_ = false;
}
