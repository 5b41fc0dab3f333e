// The kernel's SCSI generic pass-through (SG_IO) on the whole-disk block
// device of a drive behind libata, opened for this program alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/ata_pass_through.h"

// Opens path (/dev/sdX, or /dev/sgN mapped to its block device) O_RDWR |
// O_EXCL after checking that no partition of it is mounted or used as swap
// and, unless othersMayHold, that no other process holds it or a partition
// open; then writes back and drops the kernel's cache of it. On failure
// returns nullptr with a message for the user.
std::unique_ptr<PassThroughEndpoint> OpenSgIoDevice(const std::string& path, bool othersMayHold,
                                                    std::string& error);

// The checks before a whole disk is opened for this program: path names a
// whole disk (or its SCSI generic node) that no file system or swap area
// uses and, unless othersMayHold, that no other process holds open. Gives
// the kernel's name of the disk (sdb), or empty with a message for the user.
std::string CheckDiskFreeForUse(const std::string& path, bool othersMayHold, std::string& error);

// One disk the kernel shows, for --list-devices. Nothing here opens the disk
// for writing or reads its data.
struct ListedDisk {
  std::string Path;
  uint64_t Bytes = 0;
  std::string Model;
  std::string Transport;  // ata, usb, ...
  // For a disk behind libata: its port and position, "ata1.00 master"
  // (device 0) or "ata1.01 slave"; "-" for other disks.
  std::string Place;
  // How the program would reach it: "ATA", "ATA?", "SCSI", "blocked by the
  // kernel" or "block" (disk_way.h).
  std::string Way;
  // A SCSI disk's LUN among its reader's ("lun 1 of 2"), "-" for others.
  std::string Slot;
  std::string Card;  // "yes", "none" (a removable medium), "-" (fixed)
};
std::vector<ListedDisk> ListDisks();
