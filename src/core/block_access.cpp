// The block way: a --device that is a block device without SCSI (an SD or
// CF slot seen as mmcblk, a loop device, a device-mapper node, nbd), read
// and written directly under the same ATA register machine as a reader, so
// that the menu, the interpreter, the surface test and the reports run
// above it unchanged.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/block_access.h"

#include "access/block_command_port_bus.h"
#include "access/direct_block_device.h"
#include "core/drive_ways.h"
#include "drive/drive_reach.h"
#include "drive/drive_state.h"
#include "drive/kernel_view.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "platform/terminal/console.h"
#include "platform/terminal/error_line.h"

namespace {
struct BlockDrive {
  std::string Path;        // as the user named it
  std::string KernelName;  // mmcblk0, dm-1
  uint32_t LogicalBytes = 512;
};

std::unique_ptr<BlockCommandPortBus> bus;
std::vector<BlockDrive> opened;
BlockDrive shownDrives[2];
bool noticesToStandardError = false;
bool finished = false;

void Notice(const std::string& line) { WriteWayNotice(line, noticesToStandardError); }

std::string KernelNameOf(const std::string& path) {
  char resolved[4096];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  const std::string full = resolved;
  return full.substr(full.find_last_of('/') + 1);
}

// The kernel learns a new partition table only when asked; the device is
// held for this program alone, so it is asked through a second descriptor.
std::string RereadPartitionTable(uint8_t drive) {
  if (bus == nullptr || drive >= opened.size()) return {};
  const BlockDrive& device = opened[drive];
  const std::string node = "/dev/" + device.KernelName;
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  std::string why;
  if (fd < 0) {
    why = std::strerror(errno);
  } else {
    if (::ioctl(fd, BLKRRPART, 0) != 0) why = std::string("BLKRRPART: ") + std::strerror(errno);
    ::close(fd);
  }
  if (why.empty()) return "     The kernel has read the new partition table of " + device.Path;
  return "     The kernel keeps the old partition table (" + why +
         "): close what uses its partitions, then run blockdev --rereadpt " + node;
}

bool BlockChosen(const ToolOptions& options) {
  if (options.Devices.empty()) return false;
  for (const std::string& path : options.Devices) {
    if (!IsPlainBlockDevice(path)) return false;
  }
  return true;
}

bool OpenBlockWay(const ToolOptions& options, std::string& error) {
  std::vector<std::unique_ptr<BlockDevice>> devices;
  for (size_t i = 0; i < options.Devices.size() && i < 2; ++i) {
    devices.push_back(OpenDirectBlockDevice(options.Devices[i], options.OthersMayHold, error));
    if (devices.back() == nullptr) return false;
  }
  return ConnectBlockDevices(std::move(devices), options.Devices, error);
}
}  // namespace

bool ConnectBlockDevices(std::vector<std::unique_ptr<BlockDevice>> devices,
                         const std::vector<std::string>& paths, std::string& error) {
  opened.clear();
  finished = false;
  devices.resize(2);
  for (size_t i = 0; i < paths.size() && i < 2; ++i)
    opened.push_back({paths[i], KernelNameOf(paths[i]), 512});
  bus = std::make_unique<BlockCommandPortBus>(std::move(devices[0]), std::move(devices[1]));
  bus->SetNotice(Notice);
  for (size_t i = 0; i < opened.size(); ++i) {
    const BlockResult identified = bus->IdentifyDrive(static_cast<int>(i));
    if (identified.Outcome != BlockOutcome::Done) {
      error = opened[i].Path + ": its size could not be read (" + identified.Detail +
              "); it is not used";
      bus.reset();
      opened.clear();
      return false;
    }
    opened[i].LogicalBytes = bus->Identity(static_cast<int>(i)).LogicalBytes;
  }
  SetPortBus(bus.get());
  SetSocketServicesDriver(nullptr);
  SetPartitionRereadHook(RereadPartitionTable);
  return true;
}

namespace {
DriveReach DescribeBlockReach() {
  DriveReach reach;
  reach.Way = "block";
  const BlockDrive& device = shownDrives[Drive.DriveNumber & 1];
  const std::string blocks = std::to_string(device.LogicalBytes) + "-byte blocks";
  if (device.Path.empty()) {
    reach.Location = "no device";
  } else {
    reach.Location = device.Path;
    reach.DeviceName = device.Path + " (block device, " + blocks + ")";
  }
  reach.MenuLine = " Block Device, Drive " + std::to_string(Drive.DriveNumber) + ", " +
                   (reach.DeviceName.empty() ? "no device" : reach.DeviceName);
  reach.Where = {
      {"Device     : ", reach.DeviceName.empty() ? "none" : reach.DeviceName},
      {"Drive      : ", std::to_string(Drive.DriveNumber)},
      {"Way        : ", "direct block reads and writes: the device takes no SCSI command"},
      {"Identity   : ", "IDENTIFY is made from the device's size, not the card's"}};
  reach.Facts = {NumberFact("drive", Drive.DriveNumber),
                 TextFact("device", device.Path),
                 TextFact("kernel_name", device.KernelName),
                 TextFact("transport", "block"),
                 TextFact("way", "block"),
                 TextFact("reader", ""),
                 NumberFact("logical_block_bytes", device.LogicalBytes)};
  return reach;
}

// A device of blocks larger than a sector fails, and is rewritten, in
// whole blocks: said once, before anything runs.
std::string BlockWarning() {
  if (bus == nullptr) return "";
  std::string warning;
  for (const BlockDrive& device : opened) {
    if (device.LogicalBytes <= 512) continue;
    if (!warning.empty()) warning += "; ";
    warning += device.Path + " is read and written in whole " +
               std::to_string(device.LogicalBytes) +
               "-byte blocks: a failing sector takes the other sectors of its block with it, and "
               "each is listed";
  }
  return warning;
}

void BlockNoticesToStandardError() { noticesToStandardError = true; }

void DiscardBlockWay() { DisconnectBlockDevices(); }

// What was written reaches the medium before the program ends; what could
// not be is said in one line.
void FinishBlockWay() {
  if (bus == nullptr || finished) return;
  finished = true;
  for (size_t i = 0; i < opened.size(); ++i) {
    BlockDevice* device = bus->Device(static_cast<int>(i));
    if (device == nullptr || bus->DriveGone(static_cast<int>(i))) continue;
    const BlockResult flushed = device->Flush();
    if (flushed.Outcome == BlockOutcome::Done) continue;
    ConsoleFlush();
    WriteErrorLine(opened[i].Path + ": what was written may not have reached the medium (" +
                   flushed.Detail + ")");
  }
}

bool BlockDriveWentAway() { return bus != nullptr && (bus->DriveGone(0) || bus->DriveGone(1)); }
}  // namespace

void ApplyBlockSettings() {
  if (bus == nullptr) return;
  Drive.Access = DriveAccess::Ports;
  Drive.IoBase = BlockCommandPortBus::kBase;
  Drive.DescribeReach = DescribeBlockReach;
  Drive.WayResetsDrive = true;
  for (size_t i = 0; i < 2; ++i) shownDrives[i] = i < opened.size() ? opened[i] : BlockDrive();
}

void DisconnectBlockDevices() {
  if (bus != nullptr && CurrentPortBus() == bus.get()) SetPortBus(nullptr);
  if (bus != nullptr) SetPartitionRereadHook(nullptr);
  bus.reset();
  opened.clear();
  for (BlockDrive& shown : shownDrives) shown = BlockDrive();
}

// The way of a --device without SCSI; drive_ways.cpp names it in its table.
extern const DriveWay kBlockWay;
const DriveWay kBlockWay = {"block",           BlockChosen,
                            OpenBlockWay,      ApplyBlockSettings,
                            BlockWarning,      BlockNoticesToStandardError,
                            DiscardBlockWay,   FinishBlockWay,
                            BlockDriveWentAway};
