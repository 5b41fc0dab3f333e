// The block way: a --device without SCSI read and written directly under the
// register layer. Start-up opens it by its row in drive_ways.cpp; the tests
// connect devices of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "access/block_device.h"

// Puts the devices (the first is drive 0, a second drive 1), each with the
// path it was opened by, under the register layer. False with a message for
// the user when one tells no size.
bool ConnectBlockDevices(std::vector<std::unique_ptr<BlockDevice>> devices,
                         const std::vector<std::string>& paths, std::string& error);
// Sets the access mode, the base and the words of how the drive is reached
// in Tool (after ResetToolState).
void ApplyBlockSettings();
// Takes the devices from under the register layer.
void DisconnectBlockDevices();
