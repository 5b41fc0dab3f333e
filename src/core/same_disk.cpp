#include "core/same_disk.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "emu/emulation.h"

namespace {
namespace fs = std::filesystem;

struct Disk {
  std::string Given;   // as the option names it
  bool Known = false;  // it exists: Device and Inode say which it is
  dev_t Device = 0;
  ino_t Inode = 0;
  std::string Path;  // else the path it would have
};

// A block device by its device number, a file by its file system and inode;
// a file not made yet by its absolute path.
Disk DiskOf(const std::string& given, const std::string& path) {
  Disk disk;
  disk.Given = given;
  struct stat node {};
  if (::stat(path.c_str(), &node) == 0) {
    disk.Known = true;
    disk.Device = S_ISBLK(node.st_mode) ? node.st_rdev : node.st_dev;
    disk.Inode = S_ISBLK(node.st_mode) ? 0 : node.st_ino;
    return disk;
  }
  std::error_code failure;
  disk.Path = fs::weakly_canonical(fs::absolute(path, failure), failure).string();
  if (disk.Path.empty()) disk.Path = path;
  return disk;
}

bool Same(const Disk& a, const Disk& b) {
  if (a.Known != b.Known) return false;
  if (a.Known) return a.Device == b.Device && a.Inode == b.Inode;
  return a.Path == b.Path;
}
}  // namespace

bool EachDiskOnce(const ToolOptions& options, std::string& error) {
  std::vector<Disk> disks;
  for (const std::string& device : options.Devices)
    disks.push_back(DiskOf("--device=" + device, device));
  for (const std::string& value : options.Emulation.Drives) {
    EmulatedDriveConfig drive;
    std::string ignored;
    if (!ParseDriveOption(value, drive, ignored)) continue;  // refused later, with its reason
    disks.push_back(DiskOf("--drive " + value, drive.ImagePath));
  }
  for (size_t i = 0; i < disks.size(); ++i) {
    for (size_t j = i + 1; j < disks.size(); ++j) {
      if (!Same(disks[i], disks[j])) continue;
      error =
          disks[i].Given + " and " + disks[j].Given + " name the same disk; give each disk once";
      return false;
    }
  }
  return true;
}
