// The raw image file behind an emulated drive: sectors of 512 bytes in plain
// LBA order, nothing else, so that other programs can read it. The file is
// locked for as long as the image is open, and every write goes to the file
// at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/file_checks.h"

struct Geometry {
  int Cylinders = 0, Heads = 0, Sectors = 0;
  // The card's sectors when it has more than its geometry reaches (a card
  // beyond 16383/16/63 is reached by LBA); 0: the geometry's product.
  uint64_t Lba = 0;
  uint32_t TotalSectors() const {
    return static_cast<uint32_t>(Cylinders) * static_cast<uint32_t>(Heads) *
           static_cast<uint32_t>(Sectors);
  }
  uint64_t LbaSectors() const { return Lba != 0 ? Lba : TotalSectors(); }
};

// The geometry a card with more sectors than it reaches reports: words 1,
// 3 and 6 of its IDENTIFY data, 16,514,064 sectors.
constexpr Geometry kLargestGeometry{16383, 16, 63};

// The geometry of a missing image created without one: the default card.
constexpr Geometry kDefaultGeometry{320, 2, 32};

// The geometry an image of this size has when none is given, or false when
// the size does not give one unambiguously. An image of more sectors than
// kLargestGeometry holds is a card of exactly its sectors (Lba), reporting
// that geometry.
bool GeometryFromImageSize(uint64_t bytes, Geometry& geometry);

// What the refusal of an image whose size gives no geometry tells the user
// to do: a geometry its sectors hold (an image holds at least C x H x S
// sectors, those beyond reached by LBA), or why no geometry fits.
std::string ImageSizeAdvice(uint64_t bytes);

// The system calls that move an image's sectors. Tests put their own in to
// make the file fail where a disk would; nullptr puts back pread / pwrite.
using ImageReadCall = ssize_t (*)(int fd, void* data, size_t bytes, off_t offset);
using ImageWriteCall = ssize_t (*)(int fd, const void* data, size_t bytes, off_t offset);
void SetImageCallsForTesting(ImageReadCall read, ImageWriteCall write);

class DiskImage {
 public:
  // Opens or creates the image. geometry with zero fields is taken from the
  // image (or is kDefaultGeometry for a new one) and filled in. On failure
  // returns nullptr with a message naming the file; a refused image is left
  // as it was. Only a regular file the mode bits let us write is opened; a
  // symlink of another user in a shared folder, or one that leads nowhere,
  // is refused.
  // A created image can be taken away again with DiscardIfCreated().
  static std::unique_ptr<DiskImage> Open(const std::string& path, Geometry& geometry,
                                         std::string& error);
  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Each returns false when the system failed the transfer; errno tells why.
  bool Read(uint64_t lba, uint32_t count, uint8_t* data);
  bool Write(uint64_t lba, uint32_t count, const uint8_t* data);
  void Flush();
  // The run that created the image failed to start: when the image is
  // closed, the file goes again (if its name still names it).
  void DiscardIfCreated() { discard_ = created_; }
  // Where the one line about a failed write goes (standard error without).
  void SetProblemReport(void (*report)(const std::string& line)) { problemReport_ = report; }

  uint64_t TotalSectors() const { return totalSectors_; }
  const std::string& Path() const { return path_; }
  // The file's identity, whatever name it is reached by.
  uint64_t Device() const { return device_; }
  uint64_t Inode() const { return inode_; }

 private:
  DiskImage(int fd, std::string path, uint64_t totalSectors, bool created, uint64_t device,
            uint64_t inode)
      : fd_(fd),
        path_(std::move(path)),
        totalSectors_(totalSectors),
        unsynced_(created),
        created_(created),
        device_(device),
        inode_(inode),
        reservation_(device, inode, FileRole::Image) {}
  static std::unique_ptr<DiskImage> Open(const std::string& path, Geometry& geometry,
                                         std::string& error, bool mayCreate);
  static std::unique_ptr<DiskImage> Create(const std::string& path, Geometry& geometry,
                                           std::string& error);
  void ReportWriteFailure();
  int fd_;
  std::string path_;
  uint64_t totalSectors_;
  // Something of ours (the new file, a write) may not be on the disk yet.
  // Without it a flush has nothing to do, and does not wait for the system
  // to write back what other programs left in the file.
  bool unsynced_;
  bool created_;  // made by this run
  bool discard_ = false;
  uint64_t device_, inode_;
  bool writeFailureReported_ = false;
  // No fault file, data file or report may be the image while it is open.
  FileReservation reservation_;
  void (*problemReport_)(const std::string& line) = nullptr;
};
