// Sector transfer operations. The area is the TransferBuffer or a place in it;
// no transfer reads into or writes from memory outside the area.
#pragma once

#include <cstdint>
#include <span>

// An operation whose data would not fit its area, or a ReadMultiple without a
// block size (MultipleCount 0), gives this result before it touches the drive.
// Its low byte is 0, so the console reports it as "ATA Error 00".
constexpr uint16_t ResultRefused = 0x0200;

uint16_t ReadSectors(uint8_t drive, std::span<uint8_t> area, uint8_t count);
uint16_t ReadMultiple(uint8_t drive, std::span<uint8_t> area, uint8_t count);
uint16_t VerifySectors(uint8_t drive, std::span<uint8_t> area, uint8_t count);
uint16_t TranslateSector(uint8_t drive, std::span<uint8_t> area, uint8_t count);
uint16_t WriteSectors(uint8_t drive, std::span<uint8_t> area, uint8_t count);
uint16_t FormatTrack(uint8_t drive, std::span<uint8_t> area, uint8_t count);
uint16_t EraseSectors(uint8_t drive, std::span<uint8_t> area, uint16_t cylinder, uint8_t head,
                      uint8_t sector, uint8_t count);
