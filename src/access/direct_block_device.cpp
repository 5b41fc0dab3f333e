/*
 * Serves sector reads and writes on a Linux block device through one aligned buffer, always moving
 * whole logical blocks at the file descriptor. A request is checked against the limits, widened to
 * block borders, moved by pread or pwrite, and for a read the wanted sectors are then copied out.
 * Errno values become BlockOutcome values, with a look into sysfs to tell a removed device from a
 * bad sector. The opening function checks and flushes the disk before it hands the descriptor to
 * the device object, which owns it from then on.
 */
#include "access/direct_block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "access/sg_io_endpoint.h"

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kSectorBytes = 512;
// What one Read or Write moves when the kernel does not say its limit.
constexpr uint32_t kDefaultMostSectors = 256;
// The most a command moves, whatever the kernel allows: one failing command
// is narrowed sector by sector, so a larger one buys little.
constexpr uint32_t kMostSectorsCap = 2048;

// A file that is missing or unreadable gives an empty line, which callers take as "no value";
// nothing is thrown.
std::string LineOf(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

// The sysfs folder of the block device behind a node, or empty.
fs::path SysfsOf(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) return {};
  std::error_code failure;
  // /sys/dev/block/8:1 is a symbolic link; canonical resolves it to the real folder, where a
  // partition lies inside its disk's folder. IsPlainBlockDevice relies on that when it takes the
  // parent path.
  fs::path sys =
      fs::canonical(fs::path("/sys/dev/block") / (std::to_string(major(node.st_rdev)) + ":" +
                                                  std::to_string(minor(node.st_rdev))),
                    failure);
  return failure ? fs::path() : sys;
}

// The steady clock keeps the measured time right when the system time is set during a command.
uint64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
}

// Memory from posix_memalign must go back through free, not delete.
struct AlignedFree {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Every transfer passes through the single buffer_, so calls on one object must not overlap.
// logicalBytes must be a multiple of 512 and not zero, as the constructor and SpanOf divide by
// values taken from it.
class DirectBlockDevice final : public BlockDevice {
 public:
  DirectBlockDevice(int fd, uint64_t bytes, uint32_t logicalBytes, std::string kernelName)
      : fd_(fd), bytes_(bytes), logical_(logicalBytes), name_(std::move(kernelName)) {
    most_ = kDefaultMostSectors;
    if (!name_.empty()) {
      // The kernel gives its limit in KiB, and one KiB is two sectors: 1280 becomes 2560 and is
      // capped to 2048. A missing file parses as 0 and leaves the default.
      const uint64_t kib = std::strtoull(
          LineOf(fs::path("/sys/block") / name_ / "queue" / "max_sectors_kb").c_str(), nullptr, 10);
      if (kib != 0) most_ = static_cast<uint32_t>(std::min<uint64_t>(kib * 2, kMostSectorsCap));
    }
    // Whole logical blocks only: a command never ends inside one.
    const uint32_t perBlock = logical_ / kSectorBytes;
    // With 4096-byte blocks perBlock is 8, so a limit of 255 sectors becomes 248. The outer max
    // keeps at least one block when the limit is smaller than that.
    most_ = std::max(most_ / perBlock * perBlock, perBlock);
    // Room for the sectors of one command and the partial blocks at both
    // ends of it.
    bufferBytes_ = static_cast<size_t>(most_) * kSectorBytes + 2 * size_t{logical_};
    void* area = nullptr;
    // When the allocation fails buffer_ stays null and the object still exists; CheckRange then
    // refuses each read and write.
    if (::posix_memalign(&area, std::max<size_t>(logical_, 4096), bufferBytes_) == 0)
      buffer_.reset(static_cast<uint8_t*>(area));
  }
  ~DirectBlockDevice() override { ::close(fd_); }

  BlockResult Identify(BlockIdentity& identity) override {
    BlockResult result;
    // Without a kernel name the size and block size given to the constructor stand.
    if (!name_.empty()) {
      uint64_t bytes = 0;
      int logical = 0;
      if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0 || ::ioctl(fd_, BLKSSZGET, &logical) != 0) {
        return Failure(errno, "reading the device's size");
      }
      // CheckRange takes its end of device from bytes_, so a medium of another size is honoured
      // only after this update.
      bytes_ = bytes;
      if (logical >= static_cast<int>(kSectorBytes)) logical_ = static_cast<uint32_t>(logical);
    }
    identity = BlockIdentity();
    identity.Sectors = bytes_ / kSectorBytes;
    identity.LogicalBytes = logical_;
    if (!name_.empty()) {
      // The first file with content wins; when none has any, Serial stays empty.
      for (const char* file : {"device/serial", "serial", "device/cid"}) {
        identity.Serial = LineOf(fs::path("/sys/block") / name_ / file);
        if (!identity.Serial.empty()) break;
      }
    }
    return result;
  }

  BlockResult Read(uint64_t lba, uint32_t count, std::span<uint8_t> data) override {
    const auto start = std::chrono::steady_clock::now();
    BlockResult refused = CheckRange(lba, count, data.size());
    if (refused.Outcome != BlockOutcome::Done) return refused;
    const Span span = SpanOf(lba, count);
    BlockResult result = Transfer(false, span.FirstByte, span.Bytes, "read");
    // On a failure the caller's data is left untouched.
    if (result.Outcome == BlockOutcome::Done) {
      std::memcpy(data.data(), buffer_.get() + span.Skip, size_t{count} * kSectorBytes);
    }
    result.Milliseconds = static_cast<uint32_t>(ElapsedMs(start));
    return result;
  }

  // A write that starts or ends inside a logical block reads that block
  // first, so that its other sectors keep their data; when it cannot be
  // read nothing is written.
  BlockResult Write(uint64_t lba, uint32_t count, std::span<const uint8_t> data) override {
    const auto start = std::chrono::steady_clock::now();
    BlockResult refused = CheckRange(lba, count, data.size());
    if (refused.Outcome != BlockOutcome::Done) return refused;
    const Span span = SpanOf(lba, count);
    const uint64_t endByte = span.FirstByte + span.Bytes;
    const uint64_t lastBlock = endByte - logical_;
    BlockResult result;
    // The first block lands at the start of the buffer, where Skip bytes of it stay as read.
    if (span.Skip != 0) result = Transfer(false, span.FirstByte, logical_, "read");
    // The bytes after the last sector asked for, up to the block's end. With 4096-byte blocks, two
    // sectors at LBA 9 leave 4096 - 512 - 1024 = 2560.
    const size_t tail = span.Bytes - span.Skip - size_t{count} * kSectorBytes;
    if (result.Outcome == BlockOutcome::Done && tail != 0 &&
        (span.Skip == 0 || lastBlock != span.FirstByte)) {
      // Read only when the first read has not already fetched this block, and placed at the end of
      // the span in the buffer, where the write expects it.
      result = Transfer(false, lastBlock, logical_, "read", span.Bytes - logical_);
    }
    if (result.Outcome != BlockOutcome::Done) {
      result.Detail = "the " + std::to_string(logical_) +
                      "-byte block that holds the sectors could not be read, so its other sectors "
                      "could not be kept: nothing was written (" +
                      result.Detail + ")";
      result.Milliseconds = static_cast<uint32_t>(ElapsedMs(start));
      return result;
    }
    // This copy must come after the block reads, which would otherwise overwrite the new sectors
    // with the old ones.
    std::memcpy(buffer_.get() + span.Skip, data.data(), size_t{count} * kSectorBytes);
    result = Transfer(true, span.FirstByte, span.Bytes, "write");
    result.Milliseconds = static_cast<uint32_t>(ElapsedMs(start));
    return result;
  }

  BlockResult Flush() override {
    const auto start = std::chrono::steady_clock::now();
    BlockResult result;
    // O_DIRECT passes by the kernel's page cache but not the drive's own write cache, so a flush
    // is still needed.
    if (::fdatasync(fd_) != 0) result = Failure(errno, "flushing the device's cache");
    result.Milliseconds = static_cast<uint32_t>(ElapsedMs(start));
    return result;
  }

  BlockResult TestReady() override { return {}; }
  uint32_t MostSectors() override { return most_; }
  const char* Way() const override { return "block"; }

 private:
  struct Span {
    uint64_t FirstByte;  // the first whole block's offset
    size_t Bytes;        // whole blocks
    size_t Skip;         // the bytes before the first sector asked for
  };

  // Rounds the start down and the end up to block borders. Two sectors at LBA 9 with 4096-byte
  // blocks cover bytes 4608 to 5632, which gives FirstByte 4096, Bytes 4096 and Skip 512.
  Span SpanOf(uint64_t lba, uint32_t count) const {
    const uint64_t first = lba * kSectorBytes / logical_ * logical_;
    const uint64_t end = ((lba + count) * kSectorBytes + logical_ - 1) / logical_ * logical_;
    return {first, static_cast<size_t>(end - first),
            static_cast<size_t>(lba * kSectorBytes - first)};
  }

  // Must pass before SpanOf and Transfer, since they check neither buffer nor range. The LBA is
  // compared first, so the subtraction cannot wrap, and no sum of LBA and count can overflow: on
  // 1000 sectors, three at LBA 998 are refused because 3 > 2.
  BlockResult CheckRange(uint64_t lba, uint32_t count, size_t dataBytes) const {
    BlockResult result;
    if (buffer_ == nullptr) {
      result.Outcome = BlockOutcome::Refused;
      result.Detail = "no memory for the transfer";
    } else if (count == 0 || count > most_ || dataBytes < size_t{count} * kSectorBytes) {
      result.Outcome = BlockOutcome::Refused;
      result.Detail = "a transfer of " + std::to_string(count) + " sectors is not possible here";
    } else if (lba >= bytes_ / kSectorBytes || count > bytes_ / kSectorBytes - lba) {
      result.Outcome = BlockOutcome::Refused;
      result.Detail = "the sectors lie past the device's end";
    }
    return result;
  }

  // Moves whole blocks between the device at offset and the buffer at
  // bufferAt; a short transfer goes on from where it stopped.
  BlockResult Transfer(bool write, uint64_t offset, size_t bytes, const char* what,
                       size_t bufferAt = 0) {
    size_t done = 0;
    while (done < bytes) {
      uint8_t* at = buffer_.get() + bufferAt + done;
      const ssize_t moved = write
                                ? ::pwrite(fd_, at, bytes - done, static_cast<off_t>(offset + done))
                                : ::pread(fd_, at, bytes - done, static_cast<off_t>(offset + done));
      // A signal interrupted the call before anything moved, so the same piece is tried again.
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0) return Failure(errno, what);
      // Zero bytes means the end of the device; without this exit the loop would never finish.
      if (moved == 0) {
        BlockResult result;
        result.Outcome = BlockOutcome::Refused;
        result.Detail = std::string(what) + ": the device ended before the sectors";
        return result;
      }
      done += static_cast<size_t>(moved);
    }
    return {};
  }

  BlockResult Failure(int error, const std::string& what) const {
    BlockResult result;
    result.Outcome = BlockOutcomeOfErrno(error);
    // A device pulled out may fail with EIO before its node goes.
    if (!name_.empty() && result.Outcome != BlockOutcome::Gone) {
      // Only a clear "not there" counts as gone; when the check itself fails, the outcome from
      // errno stays.
      std::error_code failure;
      if (!fs::exists(fs::path("/sys/block") / name_, failure) && !failure)
        result.Outcome = BlockOutcome::Gone;
    }
    result.Detail = what + ": " + std::strerror(error);
    return result;
  }

  int fd_;
  uint64_t bytes_;
  uint32_t logical_;
  // When empty, the sysfs lookups and the size queries of Identify are skipped.
  std::string name_;
  uint32_t most_ = kDefaultMostSectors;
  size_t bufferBytes_ = 0;
  std::unique_ptr<uint8_t, AlignedFree> buffer_;
};
}  // namespace

BlockOutcome BlockOutcomeOfErrno(int error) {
  switch (error) {
    case EIO:
    case EILSEQ:
    case EBADMSG:
      return BlockOutcome::MediumError;
    case ENOMEDIUM:
      return BlockOutcome::NotReady;
    case ENODEV:
    case ENXIO:
      return BlockOutcome::Gone;
    // A command without an answer must not mark a sector as defective, so these stay apart from
    // the medium errors.
    case ETIMEDOUT:
    case EAGAIN:
      return BlockOutcome::Lost;
    default:
      // EROFS, EPERM, EINVAL, ENOSPC: the device would not take it.
      return BlockOutcome::Refused;
  }
}

// True for a block device with no SCSI device behind it; a path that is missing or no block device
// gives false.
bool IsPlainBlockDevice(const std::string& path) {
  const fs::path sys = SysfsOf(path);
  if (sys.empty()) return false;
  std::error_code failure;
  // A partition's SCSI device is its disk's.
  const fs::path disk = fs::exists(sys / "partition", failure) ? sys.parent_path() : sys;
  return !fs::exists(disk / "device" / "scsi_device", failure);
}

// Takes over fd, which the object closes when destroyed. The sizes are not checked here, so the
// caller must have done it.
std::unique_ptr<BlockDevice> MakeDirectBlockDevice(int fd, uint64_t bytes, uint32_t logicalBytes,
                                                   std::string kernelName) {
  return std::make_unique<DirectBlockDevice>(fd, bytes, logicalBytes, std::move(kernelName));
}

std::unique_ptr<BlockDevice> OpenDirectBlockDevice(const std::string& path, bool othersMayHold,
                                                   std::string& error) {
  const std::string name = CheckDiskFreeForUse(path, othersMayHold, error);
  if (name.empty()) return nullptr;
  const std::string node = "/dev/" + name;
  // On a block device O_EXCL without O_CREAT fails with EBUSY while the device is mounted or held
  // exclusively. O_DIRECT needs aligned memory, offsets and lengths, which the device's buffer and
  // whole-block spans provide.
  const int fd = ::open(node.c_str(), O_RDWR | O_EXCL | O_DIRECT | O_CLOEXEC);
  if (fd < 0) {
    error = node + ": " + std::strerror(errno);
    if (errno == EBUSY) error += " (a file system on it is mounted, or another program holds it)";
    return nullptr;
  }
  uint64_t bytes = 0;
  int logical = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0 || ::ioctl(fd, BLKSSZGET, &logical) != 0 ||
      logical < static_cast<int>(kSectorBytes) || (logical & (logical - 1)) != 0) {
    // A block size must be a power of two, as posix_memalign demands of its alignment: 4096 & 4095
    // is 0, while 520 & 519 is 512 and is turned down.
    error = node + ": the kernel gives no size or block size of it; it is not used";
    ::close(fd);
    return nullptr;
  }
  // What the kernel holds of the device goes to the medium and out of the
  // cache before the first command, as on the pass-through.
  if (::fsync(fd) != 0 || ::ioctl(fd, BLKFLSBUF, 0) != 0) {
    error = node + ": the kernel's cache of the device could not be written back and dropped (" +
            std::strerror(errno) + "); it is not used";
    ::close(fd);
    // Until the device object is made nothing else owns fd, so each failure after the open closes
    // it here.
    return nullptr;
  }
  return MakeDirectBlockDevice(fd, bytes, static_cast<uint32_t>(logical), name);
}
