// The command codes the emulated drive knows.
#pragma once

#include <cstdint>

// Values a host writes to register 7 to start a command; the drive aborts a code its command table
// lacks.
constexpr uint8_t kRequestExtendedError = 0x03;
constexpr uint8_t kReadSectors = 0x20;
constexpr uint8_t kWriteSectors = 0x30;
constexpr uint8_t kReadVerify = 0x40;
constexpr uint8_t kFormatTrack = 0x50;
constexpr uint8_t kTranslateSector = 0x87;
constexpr uint8_t kLock = 0x89;
constexpr uint8_t kExecuteDiagnostics = 0x90;
constexpr uint8_t kInitParameters = 0x91;
constexpr uint8_t kEraseSectors = 0xC0;
// Aborted until kSetMultiple has stored a nonzero block size, which a reset clears again.
constexpr uint8_t kReadMultiple = 0xC4;
constexpr uint8_t kSetMultiple = 0xC6;
constexpr uint8_t kIdentify = 0xEC;
constexpr uint8_t kWearLevel = 0xF5;
constexpr uint8_t kSetPorOption = 0xF7;
