// The health of the selected drive as its SMART tells it: RETURN STATUS,
// the attribute table with its thresholds, the summary error log, and one
// verdict from them. Nothing is changed on the drive: a card whose SMART is
// switched off is told so, not switched on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An attribute as READ DATA and READ THRESHOLDS give it.
struct SmartAttribute {
  uint8_t Id = 0;
  uint16_t Flags = 0;  // bit 0: pre-failure (its threshold means failure)
  uint8_t Value = 0, Worst = 0, Threshold = 0;
  uint64_t Raw = 0;  // six bytes
  // At or below a threshold that is not 0, now (Value) or once (Worst).
  bool PastThreshold() const {
    return Threshold != 0 && (Value <= Threshold || Worst <= Threshold);
  }
  bool PreFailure() const { return (Flags & 1) != 0; }
};

// An entry of the summary error log: the registers the drive reported.
struct SmartLoggedError {
  uint8_t Error = 0, Status = 0, Count = 0;
  uint32_t Lba = 0;  // 28 bits: sector, cylinder low and high, the device's low nibble
  uint16_t Hours = 0;
};

enum class HealthVerdict : uint8_t {
  Good,     // no threshold exceeded, every part read
  Warning,  // attributes past a threshold, or a part that could not be read
  Failing,  // RETURN STATUS says a threshold is exceeded, or a pre-failure attribute is past it
  NoSmart,  // the card has no SMART, has it switched off, or answers none of it
};

struct SmartHealth {
  bool CompactFlash = false;
  bool Supported = false, Enabled = false;  // as IDENTIFY words 82 and 85 say
  std::string NoSmartReason;                // for NoSmart: why, in one line
  bool StatusRead = false, ThresholdExceeded = false;
  uint16_t StatusResult = 0;  // RETURN STATUS's result when it failed
  bool AttributesRead = false, ThresholdsRead = false;
  uint16_t AttributesResult = 0, ThresholdsResult = 0;
  uint16_t Revision = 0;  // of the attribute data
  std::vector<SmartAttribute> Attributes;
  bool ErrorLogRead = false;
  uint16_t ErrorLogResult = 0;
  uint16_t ErrorCount = 0;               // every error the drive counted
  std::vector<SmartLoggedError> Errors;  // the newest first, at most five
  bool Gone = false;                     // the drive went away while it was asked
  HealthVerdict Verdict = HealthVerdict::NoSmart;
  // The attributes that make the verdict a warning or a failure.
  std::vector<uint8_t> Reasons;
};

// Asks the selected drive (identify: its IDENTIFY data) and judges.
void ReadSmartHealth(const uint8_t* identify, SmartHealth& health);
// The verdict from what was read (ReadSmartHealth ends with it).
void JudgeSmartHealth(SmartHealth& health);

// The name of an attribute a flash card keeps, or "" for one without.
const char* SmartAttributeName(uint8_t id);
const char* HealthVerdictName(HealthVerdict verdict);
// The program's exit code for the verdict (exit_codes.h).
int HealthExitCode(const SmartHealth& health);

// The commands themselves: RETURN STATUS (exceeded: 2Ch/F4h came back),
// and a data subcommand (READ DATA, READ THRESHOLDS, READ LOG of a log
// address) into 512 bytes, whose checksum is checked (kSmartBadChecksum
// when the sum of the bytes is not 0: the data are not taken).
constexpr uint16_t kSmartBadChecksum = 0x0800;
// RETURN STATUS came back without the cylinder registers, which hold its
// answer (fixed-format sense behind the pass-through): not told.
constexpr uint16_t kSmartStatusNotTold = 0x1000;
uint16_t SmartReturnStatus(uint8_t drive, bool& exceeded);
uint16_t SmartReadSector(uint8_t drive, uint8_t subcommand, uint8_t logAddress, uint8_t* sector);
