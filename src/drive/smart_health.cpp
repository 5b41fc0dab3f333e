#include "drive/smart_health.h"

#include <cstring>
#include <span>

#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/registers.h"
#include "drive/waits.h"
#include "standard/ata_codes.h"
#include "standard/identify_words.h"

namespace {
constexpr int32_t kSmartIdleCount = 10000;
constexpr size_t kAttributeSlots = 30;
constexpr size_t kSlotBytes = 12;
constexpr size_t kLogEntries = 5;
constexpr size_t kLogEntryBytes = 90;
constexpr size_t kLogCommandBytes = 60;  // five command structures before the error's

uint8_t SelectValue(uint8_t drive) { return static_cast<uint8_t>(0xA0 + 16 * drive); }

bool ChecksumRight(const uint8_t* sector) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 512; ++i) sum = static_cast<uint8_t>(sum + sector[i]);
  return sum == 0;
}

// READ DATA's slots; the thresholds' slots match them by ID.
void TakeAttributes(const uint8_t* data, SmartHealth& health) {
  health.Revision = static_cast<uint16_t>(data[0] | data[1] << 8);
  health.Attributes.clear();
  for (size_t slot = 0; slot < kAttributeSlots; ++slot) {
    const uint8_t* entry = data + 2 + slot * kSlotBytes;
    if (entry[0] == 0) continue;
    SmartAttribute attribute;
    attribute.Id = entry[0];
    attribute.Flags = static_cast<uint16_t>(entry[1] | entry[2] << 8);
    attribute.Value = entry[3];
    attribute.Worst = entry[4];
    for (int i = 5; i >= 0; --i) attribute.Raw = attribute.Raw << 8 | entry[5 + i];
    health.Attributes.push_back(attribute);
  }
}

void TakeThresholds(const uint8_t* data, SmartHealth& health) {
  for (size_t slot = 0; slot < kAttributeSlots; ++slot) {
    const uint8_t* entry = data + 2 + slot * kSlotBytes;
    if (entry[0] == 0) continue;
    for (SmartAttribute& attribute : health.Attributes)
      if (attribute.Id == entry[0]) attribute.Threshold = entry[1];
  }
}

// The summary error log: the index of the newest entry in byte 1, the
// entries from byte 2, the drive's count of errors in bytes 452-453.
void TakeErrorLog(const uint8_t* log, SmartHealth& health) {
  health.ErrorCount = static_cast<uint16_t>(log[452] | log[453] << 8);
  health.Errors.clear();
  const uint8_t newest = log[1];
  if (newest == 0 || newest > kLogEntries) return;
  for (size_t n = 0; n < kLogEntries && n < health.ErrorCount; ++n) {
    const size_t index = (newest - 1 + kLogEntries - n) % kLogEntries;
    const uint8_t* error = log + 2 + index * kLogEntryBytes + kLogCommandBytes;
    SmartLoggedError entry;
    entry.Error = error[1];
    entry.Count = error[2];
    entry.Lba =
        static_cast<uint32_t>(error[3] | error[4] << 8 | error[5] << 16 | (error[6] & 0x0F) << 24);
    entry.Status = error[7];
    entry.Hours = static_cast<uint16_t>(error[28] | error[29] << 8);
    health.Errors.push_back(entry);
  }
}

// A failure that ends the asking: the drive went away.
bool GoneAt(uint16_t result, SmartHealth& health) {
  if (result == ResultDriveGone) health.Gone = true;
  return health.Gone;
}
}  // namespace

uint16_t SmartReturnStatus(uint8_t drive, bool& exceeded) {
  const RegisterWrite writes[] = {{RegDriveHead, SelectValue(drive)},
                                  {RegError, kSmartReturnStatus},
                                  {RegCylinderLow, kSmartKeyLow},
                                  {RegCylinderHigh, kSmartKeyHigh}};
  AtaTaskRegisters output;
  const uint16_t result = IssueNonData(kSmart, writes, kSmartIdleCount, &output);
  // A reply without the cylinder registers would show the key as written:
  // a failing card would pass for a good one.
  if (result == 0 && !FailingAddressKnown()) return kSmartStatusNotTold;
  exceeded = result == 0 && output.CylinderLow == kSmartExceededLow &&
             output.CylinderHigh == kSmartExceededHigh;
  return result;
}

uint16_t SmartReadSector(uint8_t drive, uint8_t subcommand, uint8_t logAddress, uint8_t* sector) {
  std::memset(sector, 0, 512);
  WriteRegister(RegDriveHead, SelectValue(drive));
  WriteRegister(RegError, subcommand);
  WriteRegister(RegSectorCount, 1);
  WriteRegister(RegSectorNumber, logAddress);
  WriteRegister(RegCylinderLow, kSmartKeyLow);
  WriteRegister(RegCylinderHigh, kSmartKeyHigh);
  WriteRegister(RegCommand, kSmart);
  if (!WaitNotBusy(Drive.TimeoutCount)) return FailureResult();
  ReadDataWords(512, std::span<uint8_t>(sector, 512));
  if (WaitIdle(kSmartIdleCount) == 0) return TimeoutResult();
  return ChecksumRight(sector) ? ResultOk : kSmartBadChecksum;
}

void ReadSmartHealth(const uint8_t* identify, SmartHealth& health) {
  health = SmartHealth{};
  health.CompactFlash = IdentifyIsCompactFlash(identify);
  health.Supported = IdentifySmartSupported(identify);
  health.Enabled = IdentifySmartEnabled(identify);
  if (!health.Supported) {
    health.NoSmartReason = "the card has no SMART (IDENTIFY word 82 bit 0 is clear)";
  } else if (!health.Enabled) {
    health.NoSmartReason =
        "the card's SMART is switched off (IDENTIFY word 85 bit 0 is clear): nothing was asked";
  } else {
    const uint8_t drive = Drive.DriveNumber;
    uint8_t sector[512];
    health.StatusResult = SmartReturnStatus(drive, health.ThresholdExceeded);
    health.StatusRead = health.StatusResult == 0;
    if (!GoneAt(health.StatusResult, health)) {
      health.AttributesResult = SmartReadSector(drive, kSmartReadData, 0, sector);
      health.AttributesRead = health.AttributesResult == 0;
      if (health.AttributesRead) TakeAttributes(sector, health);
    }
    if (!GoneAt(health.AttributesResult, health) && health.AttributesRead) {
      health.ThresholdsResult = SmartReadSector(drive, kSmartReadThresholds, 0, sector);
      health.ThresholdsRead = health.ThresholdsResult == 0;
      if (health.ThresholdsRead) TakeThresholds(sector, health);
    }
    if (!GoneAt(health.ThresholdsResult, health)) {
      health.ErrorLogResult = SmartReadSector(drive, kSmartReadLog, kSmartErrorLog, sector);
      health.ErrorLogRead = health.ErrorLogResult == 0;
      if (health.ErrorLogRead) TakeErrorLog(sector, health);
      GoneAt(health.ErrorLogResult, health);
    }
    if (!health.StatusRead && !health.AttributesRead && !health.ErrorLogRead && !health.Gone)
      health.NoSmartReason = "the card answers none of its SMART commands";
  }
  JudgeSmartHealth(health);
}

void JudgeSmartHealth(SmartHealth& health) {
  health.Reasons.clear();
  if (!health.NoSmartReason.empty() || health.Gone) {
    health.Verdict = HealthVerdict::NoSmart;
    return;
  }
  bool failing = health.StatusRead && health.ThresholdExceeded;
  for (const SmartAttribute& attribute : health.Attributes) {
    if (!health.ThresholdsRead || !attribute.PastThreshold()) continue;
    health.Reasons.push_back(attribute.Id);
    if (attribute.PreFailure() && attribute.Value <= attribute.Threshold) failing = true;
  }
  const bool whole =
      health.StatusRead && health.AttributesRead && health.ThresholdsRead && health.ErrorLogRead;
  health.Verdict = failing                             ? HealthVerdict::Failing
                   : !health.Reasons.empty() || !whole ? HealthVerdict::Warning
                                                       : HealthVerdict::Good;
}

const char* SmartAttributeName(uint8_t id) {
  switch (id) {
    case 9:
      return "Power-on hours";
    case 12:
      return "Power cycles";
    case 170:
      return "Reserved blocks";
    case 171:
      return "Program fails";
    case 172:
      return "Erase fails";
    case 173:
      return "Wear leveling count";
    case 196:
      return "Spare blocks";
    case 203:
      return "Total ECC errors";
    case 229:
      return "Erase count";
  }
  return "";
}

const char* HealthVerdictName(HealthVerdict verdict) {
  switch (verdict) {
    case HealthVerdict::Good:
      return "good";
    case HealthVerdict::Warning:
      return "warning";
    case HealthVerdict::Failing:
      return "failing";
    case HealthVerdict::NoSmart:
      return "no SMART";
  }
  return "";
}

int HealthExitCode(const SmartHealth& health) {
  if (health.Gone) return kExitDriveGone;
  switch (health.Verdict) {
    case HealthVerdict::Good:
      return kExitHealthGood;
    case HealthVerdict::Warning:
      return kExitHealthWarning;
    case HealthVerdict::Failing:
      return kExitHealthFailing;
    case HealthVerdict::NoSmart:
      return kExitHealthNoSmart;
  }
  return kExitHealthNoSmart;
}
