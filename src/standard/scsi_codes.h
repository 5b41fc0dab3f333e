// The SCSI facts the ATA pass-through needs: operation codes and sense keys.
// Shared by the pass-through backend and the emulated endpoint that answers
// as the kernel does.
#pragma once

#include <cstdint>

constexpr uint8_t kScsiModeSelect10 = 0x55;
constexpr uint8_t kScsiModeSense10 = 0x5A;
constexpr uint8_t kScsiAtaPassThrough16 = 0x85;

constexpr uint8_t kSenseRecoveredError = 0x01;
constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kSenseAbortedCommand = 0x0B;
