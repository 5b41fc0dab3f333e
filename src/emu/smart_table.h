// The emulated card's SMART, as an industrial flash card keeps it: an
// attribute table of its wear (reserved and spare blocks, program and erase
// fails, wear levelling and erase counts, ECC errors), the thresholds, the
// summary error log and the status RETURN STATUS gives. The fault file sets
// values, adds attributes and errors, and can take SMART away.
#pragma once

#include <cstdint>

#include "emu/fault_plan.h"

// The table the card starts with; a fault file's smart rows replace a row
// of the same ID or add one.
struct SmartRowDefault {
  uint8_t Id;
  uint16_t Flags;  // bit 0 pre-failure, bit 1 online
  uint8_t Value, Worst, Threshold;
  uint64_t Raw;
};
extern const SmartRowDefault kDefaultSmartRows[];
extern const size_t kDefaultSmartRowCount;

// The 512 bytes of READ DATA, READ THRESHOLDS or READ LOG (the summary
// error log, address 01h) with their checksum; false for a subcommand or
// log the card does not keep.
bool BuildSmartSector(const FaultPlan& plan, uint8_t subcommand, uint8_t logAddress,
                      uint8_t* sector);
// RETURN STATUS: a threshold exceeded, as the fault file says or as a
// pre-failure attribute at or below its threshold makes it.
bool SmartThresholdExceeded(const FaultPlan& plan);
