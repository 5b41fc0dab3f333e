// One ATA command sent whole to a drive through a SCSI pass-through: the
// task file going in and coming back, and the endpoint that carries a CDB
// with its data. The real endpoint is the kernel's SG_IO; an emulated one
// answers the same way for tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
  NoDevice,   // the device went away (ENODEV), a card pulled
  Failed,     // the ioctl or the host adapter failed otherwise
};

struct PassThroughReply {
  TransportOutcome Outcome = TransportOutcome::Failed;
  uint8_t ScsiStatus = 0;  // 00h GOOD, 02h CHECK CONDITION
  std::vector<uint8_t> Sense;
  uint32_t Residual = 0;
  std::string Detail;  // why the transport failed, for the user
};

constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;

class PassThroughEndpoint {
 public:
  virtual ~PassThroughEndpoint() = default;
  virtual PassThroughReply Send(const PassThroughRequest& request) = 0;
  // The kernel's reset of the drive's link (a rescan of its SCSI host);
  // false with the reason when it cannot be done.
  virtual bool ResetLink(std::string& error) = 0;
  // Drops what the kernel caches of the disk's contents, after writes that
  // went around the cache; false with the reason when it could not.
  virtual bool DropCache(std::string& error) = 0;
};
