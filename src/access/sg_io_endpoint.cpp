#include "access/sg_io_endpoint.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "access/disk_way.h"
#include "access/pass_through_cdb.h"
#include "platform/files/file_checks.h"

namespace fs = std::filesystem;

namespace {
constexpr uint8_t kDidNoConnect = 0x01;
constexpr uint8_t kDidBadTarget = 0x04;
constexpr uint8_t kDidTimeOut = 0x03;
constexpr uint8_t kDriverTimeout = 0x06;
constexpr unsigned kSgMajor = 21;
// How long a failed command waits for the kernel to take away the node of a
// device that was pulled, before it is taken as an ordinary failure.
constexpr int kRemovalPolls = 60;
constexpr auto kRemovalPoll = std::chrono::milliseconds(50);

std::string ReadLineOf(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

std::set<std::string> DiskAndPartitions(const std::string& name);
std::vector<std::string> PartitionNodes(const std::string& name);

class SgIoEndpoint final : public PassThroughEndpoint {
 public:
  SgIoEndpoint(int fd, std::string name) : fd_(fd), name_(std::move(name)) { OpenPartitions(); }
  ~SgIoEndpoint() override {
    ClosePartitions();
    ::close(fd_);
  }

  std::string KernelName() const override { return name_; }
  std::string Transport() const override;

  // What the kernel's queue of the disk takes in one request: SG_IO refuses
  // more than max_hw_sectors_kb, and the user's pages are mapped one
  // segment each (a page-aligned area of max_segments pages always fits).
  uint32_t MostTransferBytes() const override {
    const fs::path queue = fs::path("/sys/block") / name_ / "queue";
    uint64_t most = UINT32_MAX;
    const uint64_t kib =
        std::strtoull(ReadLineOf(queue / "max_hw_sectors_kb").c_str(), nullptr, 10);
    if (kib != 0) most = std::min<uint64_t>(most, kib * 1024);
    const uint64_t segments =
        std::strtoull(ReadLineOf(queue / "max_segments").c_str(), nullptr, 10);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (segments != 0 && page > 0) most = std::min<uint64_t>(most, segments * page);
    return static_cast<uint32_t>(most);
  }

  PassThroughReply Send(const PassThroughRequest& request) override {
    PassThroughReply reply;
    std::vector<uint8_t> cdb = request.Cdb;
    uint8_t sense[64] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.cmdp = cdb.data();
    io.dxfer_direction = request.Direction == TransferDirection::FromDevice ? SG_DXFER_FROM_DEV
                         : request.Direction == TransferDirection::ToDevice ? SG_DXFER_TO_DEV
                                                                            : SG_DXFER_NONE;
    io.dxferp = request.Data.empty() ? nullptr : request.Data.data();
    io.dxfer_len = static_cast<unsigned>(request.Data.size());
    io.sbp = sense;
    io.mx_sb_len = sizeof sense;
    io.timeout = request.TimeoutMs;
    if (::ioctl(fd_, SG_IO, &io) != 0) {
      const int why = errno;
      reply.Outcome = why == ENODEV || why == ENXIO || Removed() ? TransportOutcome::NoDevice
                                                                 : TransportOutcome::Failed;
      reply.Detail = std::string("SG_IO: ") + std::strerror(why);
      return reply;
    }
    reply.Milliseconds = io.duration;
    if (io.host_status == kDidTimeOut || (io.driver_status & 0x0F) == kDriverTimeout) {
      reply.Outcome = TransportOutcome::TimedOut;
      return reply;
    }
    if (io.host_status == kDidNoConnect || io.host_status == kDidBadTarget) {
      reply.Outcome = TransportOutcome::NoDevice;
      return reply;
    }
    if (io.host_status != 0) {
      // A command in flight when the device went away ends with a host
      // error (DID_ERROR) before its node goes.
      if (Removed()) {
        reply.Outcome = TransportOutcome::NoDevice;
        return reply;
      }
      reply.Outcome = TransportOutcome::Failed;
      reply.Detail = "host adapter status " + std::to_string(io.host_status);
      return reply;
    }
    reply.Outcome = TransportOutcome::Delivered;
    reply.ScsiStatus = io.status;
    reply.Sense.assign(sense, sense + std::min<unsigned>(io.sb_len_wr, sizeof sense));
    reply.Residual = static_cast<uint32_t>(std::max(io.resid, 0));
    return reply;
  }

  // A rescan of the drive's SCSI host makes libata reset the link.
  bool ResetLink(std::string& error) override {
    std::error_code failure;
    const fs::path device = fs::canonical("/sys/block/" + name_ + "/device", failure);
    unsigned host = 0, channel = 0, target = 0, lun = 0;
    if (failure || std::sscanf(device.filename().c_str(), "%u:%u:%u:%u", &host, &channel, &target,
                               &lun) != 4) {
      error = "the drive's SCSI host is not known";
      return false;
    }
    const std::string scan = "/sys/class/scsi_host/host" + std::to_string(host) + "/scan";
    const int fd = ::open(scan.c_str(), O_WRONLY);
    if (fd < 0) {
      error = scan + ": " + std::strerror(errno);
      return false;
    }
    const std::string line =
        std::to_string(channel) + " " + std::to_string(target) + " " + std::to_string(lun);
    const int writeError = WriteAll(fd, line.data(), line.size());
    ::close(fd);
    if (writeError != 0) {
      error = scan + ": " + std::strerror(writeError);
      return false;
    }
    return true;
  }

  // BLKFLSBUF writes back and drops: nothing is dirty by now but what
  // another program wrote since the write-back before the command.
  bool DropCache(std::string& error) override {
    if (::ioctl(fd_, BLKFLSBUF, 0) != 0) {
      error = std::string("BLKFLSBUF: ") + std::strerror(errno);
      return false;
    }
    for (const auto& [path, fd] : partitions_) {
      if (::ioctl(fd, BLKFLSBUF, 0) != 0) {
        error = path + ": BLKFLSBUF: " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  // Only the dirty pages are written (no cache flush of the drive, no
  // drop), so that a command costs nothing more when there are none.
  bool WriteBackCache(std::string& error) override {
    constexpr unsigned kWholeWriteBack =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(fd_, 0, 0, kWholeWriteBack) != 0) {
      error = std::string("sync_file_range: ") + std::strerror(errno);
      return false;
    }
    for (const auto& [path, fd] : partitions_) {
      if (::sync_file_range(fd, 0, 0, kWholeWriteBack) != 0) {
        error = path + ": sync_file_range: " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  // The kernel refuses while any partition is open, ours included.
  bool RereadPartitions(std::string& error) override {
    ClosePartitions();
    const bool done = ::ioctl(fd_, BLKRRPART, 0) == 0;
    const int why = errno;
    // The new nodes appear once udev (or devtmpfs) has made them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    OpenPartitions();
    if (!done) error = std::string("BLKRRPART: ") + std::strerror(why);
    return done;
  }

 private:
  // The node of the disk gone from sysfs, waited for a moment.
  bool Removed() const {
    const fs::path node = fs::path("/sys/block") / name_;
    for (int poll = 0; poll < kRemovalPolls; ++poll) {
      std::error_code failure;
      if (!fs::exists(node, failure) && !failure) return true;
      std::this_thread::sleep_for(kRemovalPoll);
    }
    return false;
  }

  // Each partition's node has a cache of its own; they are kept open
  // read-only to write it back and drop it.
  void OpenPartitions() {
    for (const std::string& path : PartitionNodes(name_)) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd >= 0) partitions_.emplace_back(path, fd);
    }
  }
  void ClosePartitions() {
    for (const auto& [path, fd] : partitions_) ::close(fd);
    partitions_.clear();
  }

  int fd_;
  std::string name_;
  std::vector<std::pair<std::string, int>> partitions_;
};

// The block device name (sda) behind a node, or empty with the reason.
std::string BlockNameOf(const std::string& path, std::string& error) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) {
    error = path + ": " + std::strerror(errno);
    return {};
  }
  const std::string devNumbers =
      std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
  std::error_code failure;
  if (S_ISCHR(node.st_mode) && major(node.st_rdev) == kSgMajor) {
    const fs::path blocks = fs::path("/sys/dev/char") / devNumbers / "device" / "block";
    for (const auto& entry : fs::directory_iterator(blocks, failure))
      return entry.path().filename();
    error = path + " is a SCSI generic node with no block device";
    return {};
  }
  if (!S_ISBLK(node.st_mode)) {
    error = path + " is not a block device";
    return {};
  }
  const fs::path sys = fs::canonical(fs::path("/sys/dev/block") / devNumbers, failure);
  if (failure) {
    error = path + ": the kernel shows no such block device";
    return {};
  }
  if (fs::exists(sys / "partition")) {
    error = path + " is a partition: name the whole disk";
    return {};
  }
  return sys.filename();
}

// The device numbers of the disk and each of its partitions.
std::set<std::string> DiskAndPartitions(const std::string& name) {
  std::set<std::string> numbers;
  const fs::path disk = fs::path("/sys/block") / name;
  numbers.insert(ReadLineOf(disk / "dev"));
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator(disk, failure)) {
    if (fs::exists(entry.path() / "partition")) numbers.insert(ReadLineOf(entry.path() / "dev"));
  }
  return numbers;
}

// The /dev nodes of the disk's partitions (sda1, ...).
std::vector<std::string> PartitionNodes(const std::string& name) {
  std::vector<std::string> nodes;
  const fs::path disk = fs::path("/sys/block") / name;
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator(disk, failure)) {
    if (fs::exists(entry.path() / "partition")) {
      const fs::path node = fs::path("/dev") / entry.path().filename();
      if (fs::exists(node, failure)) nodes.push_back(node);
    }
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

// The other processes that hold the disk or one of its partitions open, as
// fuser finds them: each one's descriptors in /proc. Empty when none.
std::string OtherHolders(const std::string& name) {
  const std::set<std::string> numbers = DiskAndPartitions(name);
  const std::string self = std::to_string(::getpid());
  std::string holders;
  int count = 0;
  std::error_code failure;
  for (const auto& process : fs::directory_iterator("/proc", failure)) {
    const std::string pid = process.path().filename();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
      continue;
    std::error_code unreadable;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
      struct stat node {};
      if (::stat(fd.path().c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) continue;
      const std::string devNumbers =
          std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
      if (numbers.count(devNumbers) == 0) continue;
      if (++count <= 3) {
        if (!holders.empty()) holders += ", ";
        holders += "process " + pid + " (" + ReadLineOf(process.path() / "comm") + ")";
      }
      break;
    }
  }
  if (count > 3) holders += " and " + std::to_string(count - 3) + " more";
  return holders;
}

// Where the disk or a partition of it is mounted or swapped on, or empty.
std::string UseOfDisk(const std::string& name) {
  const std::set<std::string> numbers = DiskAndPartitions(name);
  const std::string wholeDisk = ReadLineOf(fs::path("/sys/block") / name / "dev");
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, devNumbers, root, mountPoint;
    fields >> id >> parent >> devNumbers >> root >> mountPoint;
    if (numbers.count(devNumbers) == 0) continue;
    return (devNumbers == wholeDisk ? "it is mounted on " : "a partition of it is mounted on ") +
           mountPoint;
  }
  std::ifstream swaps("/proc/swaps");
  std::string header;
  std::getline(swaps, header);
  for (std::string line; std::getline(swaps, line);) {
    std::istringstream fields(line);
    std::string file;
    fields >> file;
    struct stat node {};
    if (::stat(file.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) continue;
    const std::string devNumbers =
        std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    if (numbers.count(devNumbers) != 0) return "it holds the swap area " + file;
  }
  return {};
}

std::string TransportOf(const std::string& name) {
  std::error_code failure;
  const std::string device =
      fs::canonical(fs::path("/sys/block") / name / "device", failure).string();
  if (failure) {
    // A device the kernel makes of others or of files has no device link.
    for (const char* kind : {"dm", "loop", "nbd", "md", "zram"}) {
      if (name.starts_with(kind)) return kind;
    }
    return "unknown";
  }
  if (device.find("/usb") != std::string::npos) return "usb";
  if (device.find("/ata") != std::string::npos) return "ata";
  if (device.find("/virtio") != std::string::npos) return "virtio";
  if (device.find("/nvme") != std::string::npos) return "nvme";
  if (device.find("/mmc") != std::string::npos) return "mmc";
  if (fs::exists(fs::path("/sys/block") / name / "device" / "scsi_device")) return "scsi";
  return "other";
}

std::string SgIoEndpoint::Transport() const { return TransportOf(name_); }

// libata puts each port under an ataN folder and each device at SCSI target
// = its device number: 0 the master, 1 the slave.
std::string PlaceOf(const std::string& name) {
  std::error_code failure;
  const fs::path device = fs::canonical(fs::path("/sys/block") / name / "device", failure);
  if (failure) return "-";
  std::string port;
  for (const fs::path& part : device) {
    const std::string text = part.string();
    if (text.size() > 3 && text.starts_with("ata") &&
        text.find_first_not_of("0123456789", 3) == std::string::npos)
      port = text;
  }
  unsigned host = 0, channel = 0, target = 0, lun = 0;
  if (port.empty() ||
      std::sscanf(device.filename().c_str(), "%u:%u:%u:%u", &host, &channel, &target, &lun) != 4)
    return "-";
  char place[48];
  std::snprintf(place, sizeof place, "%s.%02u %s", port.c_str(), target,
                target == 0   ? "master"
                : target == 1 ? "slave"
                              : "device");
  return place;
}

}  // namespace

std::string CheckDiskFreeForUse(const std::string& path, bool othersMayHold, std::string& error) {
  const std::string name = BlockNameOf(path, error);
  if (name.empty()) return {};
  const std::string use = UseOfDisk(name);
  if (!use.empty()) {
    error = path + " is in use: " + use + "; it is not opened";
    return {};
  }
  if (!othersMayHold) {
    const std::string holders = OtherHolders(name);
    if (!holders.empty()) {
      error = path + " is held open by " + holders +
              ": its writes could land over the sectors this program writes; it is not opened "
              "(--others-may-hold opens it all the same)";
      return {};
    }
  }
  return name;
}

std::unique_ptr<PassThroughEndpoint> OpenSgIoDevice(const std::string& path, bool othersMayHold,
                                                    std::string& error) {
  const std::string name = CheckDiskFreeForUse(path, othersMayHold, error);
  if (name.empty()) return nullptr;
  const std::string blockPath = "/dev/" + name;
  const int fd = ::open(blockPath.c_str(), O_RDWR | O_EXCL | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = blockPath + ": " + std::strerror(errno);
    if (errno == EBUSY) error += " (a file system on it is mounted, or another program holds it)";
    return nullptr;
  }
  auto endpoint = std::make_unique<SgIoEndpoint>(fd, name);
  // What the kernel holds of the disk goes to the medium and out of the
  // cache before the first command.
  std::string why;
  if (!endpoint->DropCache(why)) {
    error = blockPath + ": the kernel's cache of the disk could not be written back and dropped (" +
            why + "); it is not used";
    return nullptr;
  }
  return endpoint;
}

std::vector<ListedDisk> ListDisks() {
  std::vector<ListedDisk> disks;
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator("/sys/block", failure)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("loop") || name.starts_with("ram") || name.starts_with("zram")) continue;
    ListedDisk disk;
    disk.Path = "/dev/" + name;
    disk.Bytes = std::strtoull(ReadLineOf(entry.path() / "size").c_str(), nullptr, 10) * 512;
    disk.Model = ReadLineOf(entry.path() / "device" / "model");
    disk.Transport = TransportOf(name);
    disk.Way = WayOfDisk(DiskWayFactsOf(name));
    disk.Place = disk.Transport == "ata" ? PlaceOf(name) : "-";
    disk.Slot = disk.Transport == "ata" ? "" : SlotOfDisk(name);
    if (disk.Slot.empty()) disk.Slot = "-";
    disk.Card = CardInDisk(name);
    disks.push_back(disk);
  }
  std::sort(disks.begin(), disks.end(),
            [](const ListedDisk& a, const ListedDisk& b) { return a.Path < b.Path; });
  return disks;
}
