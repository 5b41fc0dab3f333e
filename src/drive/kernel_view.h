// What the kernel must be told after the tool changed a drive it knows: set
// by start-up for drives behind the kernel's ATA pass-through.
#pragma once

#include <cstdint>
#include <string>

#include "drive/drive_state.h"  // PartitionRereadHook

void SetPartitionRereadHook(PartitionRereadHook hook);
// The line for the user; empty when the drive is not behind the kernel.
std::string KernelRereadsPartitionTable(uint8_t drive);
