// The block way: a block device that takes no SCSI command (an SD or CF
// slot seen as mmcblk, a loop device, a device-mapper node, nbd) read and
// written directly, O_DIRECT in whole logical blocks, so that the kernel's
// cache neither hides a failing sector nor holds back a write.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "access/block_device.h"

// Whether path is a block device that the kernel reaches without SCSI
// commands (no SCSI device behind it in sysfs): the block way's devices.
// Reads sysfs alone; false for what is not a block device.
bool IsPlainBlockDevice(const std::string& path);

// Opens path (a whole disk) O_RDWR | O_EXCL | O_DIRECT after the checks of
// the pass-through (a partition named, a partition mounted or swapped on,
// another process holding it unless othersMayHold), then writes back and
// drops the kernel's cache of it. nullptr with a message for the user.
std::unique_ptr<BlockDevice> OpenDirectBlockDevice(const std::string& path, bool othersMayHold,
                                                   std::string& error);

// The same over a descriptor already open, of bytes length and the given
// logical block size (a power of two from 512 on); kernelName names the
// device in sysfs (empty: none, a file in a test). Takes the descriptor.
std::unique_ptr<BlockDevice> MakeDirectBlockDevice(int fd, uint64_t bytes, uint32_t logicalBytes,
                                                   std::string kernelName);

// What an errno of a read, write or flush says of the device.
BlockOutcome BlockOutcomeOfErrno(int error);
