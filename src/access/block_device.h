// A drive reached by block reads and writes only: a USB reader that takes
// SCSI block commands but no ATA command, or a block device read and written
// directly. Addresses and counts are in 512-byte sectors whatever the
// device's own block size.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class BlockOutcome {
  Done,         // every sector moved
  MediumError,  // the medium failed (a read or write error): a defective sector
  Refused,      // the device refused the command (an invalid field, write-protected)
  NotReady,     // no medium (a slot without a card)
  Changed,      // the medium changed or the device was reset (UNIT ATTENTION)
  Lost,         // the command got no answer (a timeout, a host error without
                // sense, a reset): says nothing of the medium
  Gone,         // the device went away
};

struct BlockResult {
  BlockOutcome Outcome = BlockOutcome::Done;
  uint32_t Milliseconds = 0;  // how long the device took to answer
  std::string Detail;         // for the user: the sense or errno, and why
};

// What the device tells of itself.
struct BlockIdentity {
  std::string Vendor, Product, Revision;  // INQUIRY (empty for the block way)
  std::string Serial;                     // the serial page; empty when none
  uint64_t Sectors = 0;                   // 512-byte sectors
  uint32_t LogicalBytes = 512;            // the device's block size
};

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  // Reads what the device tells of itself again (after a change too).
  virtual BlockResult Identify(BlockIdentity& identity) = 0;
  // data holds count * 512 bytes.
  virtual BlockResult Read(uint64_t lba, uint32_t count, std::span<uint8_t> data) = 0;
  virtual BlockResult Write(uint64_t lba, uint32_t count, std::span<const uint8_t> data) = 0;
  virtual BlockResult Flush() = 0;      // SYNCHRONIZE CACHE, fdatasync
  virtual BlockResult TestReady() = 0;  // TEST UNIT READY; Done for the block way
  // The most sectors one Read or Write may move.
  virtual uint32_t MostSectors() = 0;
  // "SCSI" or "block": how the device is reached, for the user.
  virtual const char* Way() const = 0;
};
