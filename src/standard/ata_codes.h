// The ATA standard's command codes, status bits and error bits, shared by the
// tool's drive operations, the emulated drive and the pass-through.
#pragma once

#include <cstdint>

// Status register.
constexpr uint8_t StatusBSY = 0x80;
constexpr uint8_t StatusDRDY = 0x40;
constexpr uint8_t StatusDF = 0x20;
constexpr uint8_t StatusDSC = 0x10;
constexpr uint8_t StatusDRQ = 0x08;
constexpr uint8_t StatusERR = 0x01;

// Error register.
constexpr uint8_t ErrorAMNF = 0x01;
constexpr uint8_t ErrorABRT = 0x04;
constexpr uint8_t ErrorIDNF = 0x10;
constexpr uint8_t ErrorUNC = 0x40;

// Device control register: software reset.
constexpr uint8_t ControlSRST = 0x04;

// Commands; the CompactFlash ones and the card's vendor commands among them.
constexpr uint8_t kRequestExtendedError = 0x03;
constexpr uint8_t kReadSectors = 0x20;
constexpr uint8_t kReadSectorsExt = 0x24;
constexpr uint8_t kReadMultipleExt = 0x29;
constexpr uint8_t kWriteSectors = 0x30;
constexpr uint8_t kWriteSectorsExt = 0x34;
constexpr uint8_t kWriteMultipleExt = 0x39;
constexpr uint8_t kReadVerify = 0x40;
constexpr uint8_t kReadVerifyExt = 0x42;
constexpr uint8_t kFormatTrack = 0x50;
constexpr uint8_t kTranslateSector = 0x87;
constexpr uint8_t kLock = 0x89;
constexpr uint8_t kExecuteDiagnostics = 0x90;
constexpr uint8_t kInitParameters = 0x91;
constexpr uint8_t kEraseSectors = 0xC0;
constexpr uint8_t kReadDma = 0xC8;
constexpr uint8_t kWriteDma = 0xCA;
constexpr uint8_t kReadDmaExt = 0x25;
constexpr uint8_t kWriteDmaExt = 0x35;
constexpr uint8_t kReadMultiple = 0xC4;
constexpr uint8_t kWriteMultiple = 0xC5;
constexpr uint8_t kFlushCache = 0xE7;
constexpr uint8_t kSetMultiple = 0xC6;
constexpr uint8_t kIdentify = 0xEC;
constexpr uint8_t kSetFeatures = 0xEF;
constexpr uint8_t kWearLevel = 0xF5;
constexpr uint8_t kSetPorOption = 0xF7;

// SMART (B0h): the subcommand in the features register, the key 4Fh/C2h in
// the cylinder registers; RETURN STATUS answers C2h/4Fh there when no
// threshold is exceeded and 2Ch/F4h when one is.
constexpr uint8_t kSmart = 0xB0;
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadThresholds = 0xD1;
constexpr uint8_t kSmartReadLog = 0xD5;
constexpr uint8_t kSmartReturnStatus = 0xDA;
constexpr uint8_t kSmartKeyLow = 0x4F;   // cylinder low
constexpr uint8_t kSmartKeyHigh = 0xC2;  // cylinder high
constexpr uint8_t kSmartExceededLow = 0xF4;
constexpr uint8_t kSmartExceededHigh = 0x2C;
constexpr uint8_t kSmartErrorLog = 0x01;  // the summary error log's address
