// The SCSI facts the pass-through and the reader's block commands need:
// operation codes, sense keys and the additional sense codes the tool tells
// apart. Shared by the backends and the emulated endpoint that answers as
// the kernel and a reader do.
#pragma once

#include <cstdint>

constexpr uint8_t kScsiTestUnitReady = 0x00;
constexpr uint8_t kScsiInquiry = 0x12;
constexpr uint8_t kScsiReadCapacity10 = 0x25;
constexpr uint8_t kScsiRead10 = 0x28;
constexpr uint8_t kScsiWrite10 = 0x2A;
constexpr uint8_t kScsiVerify10 = 0x2F;
constexpr uint8_t kScsiSynchronizeCache10 = 0x35;
constexpr uint8_t kScsiModeSelect10 = 0x55;
constexpr uint8_t kScsiModeSense10 = 0x5A;
constexpr uint8_t kScsiAtaPassThrough16 = 0x85;
constexpr uint8_t kScsiRead16 = 0x88;
constexpr uint8_t kScsiWrite16 = 0x8A;
constexpr uint8_t kScsiServiceActionIn16 = 0x9E;  // READ CAPACITY (16) is its action 10h
constexpr uint8_t kScsiReadCapacity16Action = 0x10;
constexpr uint8_t kScsiAtaPassThrough12 = 0xA1;

// INQUIRY's vital product data page of the unit's serial number.
constexpr uint8_t kScsiSerialPage = 0x80;

constexpr uint8_t kSenseNoSense = 0x00;
constexpr uint8_t kSenseRecoveredError = 0x01;
constexpr uint8_t kSenseNotReady = 0x02;
constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseHardwareError = 0x04;
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kSenseUnitAttention = 0x06;
constexpr uint8_t kSenseDataProtect = 0x07;
constexpr uint8_t kSenseAbortedCommand = 0x0B;

// Additional sense codes (ASC) the tool names.
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscMediumNotPresent = 0x3A;
constexpr uint8_t kAscMediumChanged = 0x28;
constexpr uint8_t kAscReset = 0x29;
