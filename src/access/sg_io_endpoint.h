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
  std::string PassesAta;  // yes, no, or why it is unknown
};
std::vector<ListedDisk> ListDisks();
