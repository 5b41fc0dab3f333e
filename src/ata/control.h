// Drive control operations: the ATA commands that move no sector stream.
#pragma once

#include <cstdint>

constexpr uint16_t WearLevelFailed = 0x55AA;

uint16_t IdentifyDrive(uint8_t drive, uint8_t* slot);  // slot: 512 bytes
void LoadGeometry(uint8_t drive);
uint16_t SetMultipleMode(uint8_t count);
uint16_t InitDriveParameters(uint8_t drive, uint8_t highestHead, uint8_t sectors);
uint16_t ExecuteDiagnostics(uint8_t drive);
uint16_t RequestExtendedError();
uint16_t WearLevel(uint8_t drive, uint8_t level);
uint16_t SetPorOption(uint8_t mode);
uint16_t LockDrive(uint8_t flag);
uint16_t SoftReset();
void ResetPortSequence();
