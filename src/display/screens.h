// Console displays. They read the buffer, the registers and the drive's state and
// change nothing.
#pragma once

#include <cstdint>

void ShowDriveInformation(const uint8_t* identify);  // 512 bytes of IDENTIFY data
void ShowPartitionTable(const uint8_t* sector);      // 512-byte sector image
void DumpBuffer(const uint8_t* block);               // 256 bytes
void ShowTaskFile();
