/*
 * Builds the 512-byte SMART sectors of an emulated drive from its fault plan. Rows lays the plan's
 * attributes over the default table, and both the data and threshold sectors and the exceeded
 * check start from that result, so they agree. Seal closes a sector after its last byte is
 * written.
 */
#include "emu/smart_table.h"

#include <cstring>
#include <vector>

#include "standard/ata_codes.h"

// Flags 0x0033 differ from 0x0032 in bit 0, the pre-failure bit that SmartThresholdExceeded tests.
const SmartRowDefault kDefaultSmartRows[] = {
    {9, 0x0032, 100, 100, 0, 1200},   // power-on hours
    {12, 0x0032, 100, 100, 0, 310},   // power cycles
    {170, 0x0033, 100, 100, 10, 48},  // reserved blocks left
    {171, 0x0032, 100, 100, 0, 0},    // program fails
    {172, 0x0032, 100, 100, 0, 0},    // erase fails
    {173, 0x0033, 98, 98, 5, 64},     // wear leveling count (average erases)
    {196, 0x0033, 100, 100, 10, 0},   // spare blocks used
    {203, 0x0032, 100, 100, 0, 0},    // total ECC errors
    {229, 0x0032, 100, 100, 0, 120},  // erase count
};
const size_t kDefaultSmartRowCount = std::size(kDefaultSmartRows);

namespace {
constexpr size_t kSlots = 30;
constexpr size_t kSlotBytes = 12;
constexpr uint16_t kRevision = 16;
constexpr size_t kLogEntries = 5;
constexpr size_t kLogEntryBytes = 90;

// A plan row replaces the default with the same Id, and a later duplicate wins. An unknown Id is
// appended until all 30 slots are taken; further ones are dropped.
std::vector<SmartRowDefault> Rows(const FaultPlan& plan) {
  std::vector<SmartRowDefault> rows(kDefaultSmartRows, kDefaultSmartRows + kDefaultSmartRowCount);
  for (const FaultPlan::SmartRow& set : plan.SmartRows) {
    SmartRowDefault* found = nullptr;
    for (SmartRowDefault& row : rows)
      if (row.Id == set.Id) found = &row;
    if (found == nullptr) {
      if (rows.size() == kSlots) continue;
      rows.push_back({set.Id, 0x0032, 0, 0, 0, 0});
      found = &rows.back();
    }
    found->Value = set.Value;
    found->Worst = set.Worst;
    found->Threshold = set.Threshold;
    found->Raw = set.Raw;
    // Only sets the bit: a plan row without PreFailure leaves a default's bit as it was.
    if (set.PreFailure) found->Flags |= 1;
  }
  return rows;
}

// Makes all 512 bytes sum to 0 modulo 256: a sum of 10h gives F0h. A byte changed afterwards
// breaks it.
void Seal(uint8_t* sector) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + sector[i]);
  sector[511] = static_cast<uint8_t>(-sum);
}
}  // namespace

// The sector is cleared first, so a request it does not know returns false with zeros in it.
bool BuildSmartSector(const FaultPlan& plan, uint8_t subcommand, uint8_t logAddress,
                      uint8_t* sector) {
  std::memset(sector, 0, 512);
  const std::vector<SmartRowDefault> rows = Rows(plan);
  if (subcommand == kSmartReadData || subcommand == kSmartReadThresholds) {
    sector[0] = kRevision & 0xFF;
    sector[1] = kRevision >> 8;
    for (size_t i = 0; i < rows.size(); ++i) {
      uint8_t* slot = sector + 2 + i * kSlotBytes;
      slot[0] = rows[i].Id;
      if (subcommand == kSmartReadThresholds) {
        slot[1] = rows[i].Threshold;
        continue;
      }
      slot[1] = static_cast<uint8_t>(rows[i].Flags);
      slot[2] = static_cast<uint8_t>(rows[i].Flags >> 8);
      slot[3] = rows[i].Value;
      slot[4] = rows[i].Worst;
      // The low 48 bits, least significant byte first: 1200 (4B0h) is stored as B0h 04h and four
      // zeros.
      for (int b = 0; b < 6; ++b) slot[5 + b] = static_cast<uint8_t>(rows[i].Raw >> (8 * b));
    }
    Seal(sector);
    return true;
  }
  if (subcommand == kSmartReadLog && logAddress == kSmartErrorLog) {
    sector[0] = 1;  // the log's version
    const size_t count = plan.SmartErrors.size();
    // The newest kLogEntries entries, the oldest first, the newest named
    // by byte 1.
    const size_t kept = count < kLogEntries ? count : kLogEntries;
    for (size_t n = 0; n < kept; ++n) {
      // With 7 errors, entries 2 to 6 fill the five places and byte 1 becomes 5.
      const uint64_t lba = plan.SmartErrors[count - kept + n];
      uint8_t* error = sector + 2 + n * kLogEntryBytes + 60;
      error[1] = ErrorUNC;
      error[2] = 1;
      error[3] = static_cast<uint8_t>(lba);
      error[4] = static_cast<uint8_t>(lba >> 8);
      error[5] = static_cast<uint8_t>(lba >> 16);
      // Only 28 bits of the LBA fit; the top four share the device byte.
      error[6] = static_cast<uint8_t>(0xE0 | ((lba >> 24) & 0x0F));
      error[7] = StatusDRDY | StatusDSC | StatusERR;
      error[28] = static_cast<uint8_t>(n + 1);  // hours since power-on, as logged
    }
    sector[1] = static_cast<uint8_t>(kept);
    // The total, not capped at five, in the two bytes right after the entries (2 + 5 * 90 = 452).
    sector[452] = static_cast<uint8_t>(count);
    sector[453] = static_cast<uint8_t>(count >> 8);
    Seal(sector);
    return true;
  }
  return false;
}

// A value equal to its threshold counts as exceeded; a threshold of 0 never does. The plan's
// SmartExceeded overrides the rows.
bool SmartThresholdExceeded(const FaultPlan& plan) {
  if (plan.SmartExceeded) return true;
  for (const SmartRowDefault& row : Rows(plan))
    if ((row.Flags & 1) != 0 && row.Threshold != 0 && row.Value <= row.Threshold) return true;
  return false;
}
