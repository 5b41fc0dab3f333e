// Drive control operations: the ATA commands that move no sector stream.
#pragma once

#include <cstdint>

constexpr uint16_t WearLevelFailed = 0x55AA;

uint16_t IdentifyDrive(uint8_t drive, uint8_t* slot);  // slot: 512 bytes
// Drive numbers other than 0 and 1 have no IdentifyTable slot and change nothing.
void LoadGeometry(uint8_t drive);
uint16_t SetMultipleMode(uint8_t count);
uint16_t InitDriveParameters(uint8_t drive, uint8_t highestHead, uint8_t sectors);
uint16_t ExecuteDiagnostics(uint8_t drive);
uint16_t RequestExtendedError();
uint16_t WearLevel(uint8_t drive, uint8_t level);
uint16_t SetPorOption(uint8_t mode);
uint16_t LockDrive(uint8_t flag);
// 0 when BSY cleared, ResultTimeout (FFFFh) when the 31,000 polls ran out.
// The card's configuration option register is written through Socket
// Services only when a driver is there: in Socket Services access start-up
// has verified it; in direct access it is asked for (function 80h) each time.
uint16_t SoftReset();
void ResetPortSequence();
