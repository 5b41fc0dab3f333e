/*
 * Turns the drive's state after a failed command into an extended error code or the place of the
 * failing sector.
 */
#include "surface/flaky_sectors.h"

#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/task_file_read.h"
#include "surface/surface_report.h"

uint16_t ReadExtendedErrorAfterFailure(bool compactFlash) {
  if (!compactFlash) return kNoExtendedError;
  const uint16_t code = RequestExtendedError();
  return code > 0xFF ? kNoExtendedError : code;
}

uint64_t FailingPlaceOfBatch(uint64_t first, uint32_t count, bool lbaMode) {
  if (!FailingAddressKnown()) return UINT64_MAX;
  const AtaTaskRegisters r = ReadTaskFile(Drive.LastCommandExtended);
  uint64_t place = UINT64_MAX;
  if (lbaMode) {
    place = Drive.LastCommandExtended ? Lba48Of(r) : Lba28Of(r);
  } else if (r.Sector != 0 && Drive.MaxSector != 0) {
    const uint64_t cylinder = static_cast<uint64_t>(r.CylinderHigh) << 8 | r.CylinderLow;
    // Sectors count from 1, hence the - 1: cylinder 2, head 3, sector 5 with 16 heads of 63
    // sectors gives (2 * 16 + 3) * 63 + 4 = 2209.
    place = (cylinder * Drive.MaxHead + (r.Device & 0x0F)) * Drive.MaxSector + r.Sector - 1;
  }
  // Testing place >= first before subtracting keeps the unsigned difference from wrapping.
  return place >= first && place - first < count ? place : UINT64_MAX;
}
