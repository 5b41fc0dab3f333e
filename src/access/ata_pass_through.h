// One ATA command sent whole to a drive through a SCSI pass-through: the
// task file going in and coming back, and the endpoint that carries a CDB
// with its data. The real endpoint is the kernel's SG_IO; an emulated one
// answers the same way for tests.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "standard/identify_words.h"
#include "standard/task_file.h"

enum class TransferDirection { None, FromDevice, ToDevice };

struct PassThroughRequest {
  std::vector<uint8_t> Cdb;
  TransferDirection Direction = TransferDirection::None;
  std::span<uint8_t> Data;  // exactly the bytes the command moves
  uint32_t TimeoutMs = 7000;
};

// How the transport ended, before any SCSI or ATA status is looked at.
enum class TransportOutcome {
  Delivered,  // a SCSI status (and maybe sense) came back
  TimedOut,   // the kernel gave up waiting and reset the link
  NoDevice,   // the device went away (ENODEV, ENXIO, a host status of a
              // removed device, its node gone from sysfs): a card pulled
  Failed,     // the ioctl or the host adapter failed otherwise
};

struct PassThroughReply {
  TransportOutcome Outcome = TransportOutcome::Failed;
  uint8_t ScsiStatus = 0;  // 00h GOOD, 02h CHECK CONDITION
  std::vector<uint8_t> Sense;
  uint32_t Residual = 0;
  std::string Detail;  // why the transport failed, for the user
  // How long the command took as the kernel measured it; a device behind a
  // bridge may answer far later than the timeout asked for.
  uint32_t Milliseconds = 0;
};

// The block size the kernel takes for READ/WRITE MULTIPLE from an IDENTIFY
// block: the drive's valid multiple setting; 0 (none), for which it refuses
// them.
inline uint8_t KernelMultipleBlock(const uint8_t* identify) {
  return IdentifyMultipleSetting(identify);
}

constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;

class PassThroughEndpoint {
 public:
  virtual ~PassThroughEndpoint() = default;
  virtual PassThroughReply Send(const PassThroughRequest& request) = 0;
  // The kernel's reset of the drive's link (a rescan of its SCSI host);
  // false with the reason when it cannot be done.
  virtual bool ResetLink(std::string& error) = 0;
  // Drops what the kernel caches of the disk's contents (the whole disk's
  // and each partition's), after writes that went around the cache; false
  // with the reason when it could not.
  virtual bool DropCache(std::string& error) = 0;
  // Writes back what another program left unwritten in those caches, before
  // a command that moves data: a foreign page written back later would land
  // over the sectors the command writes, and the medium a read sees would
  // miss it. False with the reason when it could not.
  virtual bool WriteBackCache(std::string& error) = 0;
  // Asks the kernel to read the partition table again (BLKRRPART); false
  // with the reason (a partition in use: EBUSY).
  virtual bool RereadPartitions(std::string& error) = 0;
  // The kernel's name of the disk (sdb) and how it is attached (ata, usb);
  // empty when not known.
  virtual std::string KernelName() const { return {}; }
  virtual std::string Transport() const { return {}; }
  // The most bytes of data one request may carry: the kernel refuses a
  // larger one whole (SG_IO fails). UINT32_MAX when there is no limit.
  virtual uint32_t MostTransferBytes() const { return UINT32_MAX; }
};
