// The surface walk's second look at a failing sector: the CFA extended
// error code read right after the failure, the re-reads that tell a flaky
// sector (recovered: it failed, then read) from a defective one, and the
// sector a failing batch names, whose re-walk may read it at once.
#pragma once

#include <cstdint>

// A failing sector is read at most this many times in all: its first check
// and kSurfaceRereads - 1 re-reads (verify and read modes; the write mode's
// check writes, and is not repeated).
constexpr int kSurfaceRereads = 3;

// What a failing batch left: the sector the drive named (its place in the
// walk) with the result and extended code. When the batch's re-walk finds
// it reading, that sector failed once and read then: it is recovered.
struct FailedBatchSuspect {
  uint64_t Place = UINT64_MAX;  // none
  uint16_t Result = 0;
  uint16_t Extended = 0xFFFF;
  uint32_t Micros = 0;       // the failing command's time
  bool FailedAgain = false;  // the re-walk found it failing too
};

// REQUEST EXTENDED ERROR right after a failure on a CompactFlash card (the
// code, 00h-FFh), else kNoExtendedError without a command.
uint16_t ReadExtendedErrorAfterFailure(bool compactFlash);

// The sector the drive's task file names after the failing command of a
// batch that began at place first with count sectors: its place, or
// UINT64_MAX when the registers name none of the batch's, or the way's
// reply did not hold them all (FailingAddressKnown). lbaMode: the
// batch went by LBA; else C/H/S in the drive state's geometry.
uint64_t FailingPlaceOfBatch(uint64_t first, uint32_t count, bool lbaMode);
