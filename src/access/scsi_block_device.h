// A drive behind a reader that takes SCSI block commands and no ATA command
// (a USB card reader): reads and writes by READ/WRITE (10), or (16) where
// the address or the count needs it, the capacity by READ CAPACITY (10) and
// (16), the identity by INQUIRY and its serial page, TEST UNIT READY and
// SYNCHRONIZE CACHE, each through the kernel's SCSI pass-through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "access/ata_pass_through.h"
#include "access/block_device.h"

class ScsiBlockDevice final : public BlockDevice {
 public:
  explicit ScsiBlockDevice(std::unique_ptr<PassThroughEndpoint> endpoint);

  // The command timeout in milliseconds, asked for each command.
  void SetTimeoutSource(std::function<int64_t()> source) { timeoutSource_ = std::move(source); }
  PassThroughEndpoint& Endpoint() { return *endpoint_; }
  // Lines for the user: what could not be done around a command (the
  // kernel's cache of the disk), each said once.
  void SetNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

  BlockResult Identify(BlockIdentity& identity) override;
  BlockResult Read(uint64_t lba, uint32_t count, std::span<uint8_t> data) override;
  BlockResult Write(uint64_t lba, uint32_t count, std::span<const uint8_t> data) override;
  BlockResult Flush() override;
  BlockResult TestReady() override;
  uint32_t MostSectors() override;
  const char* Way() const override { return "SCSI"; }

 private:
  BlockResult Send(std::vector<uint8_t> cdb, TransferDirection direction, std::span<uint8_t> data);
  BlockResult Transfer(bool write, uint64_t lba, uint32_t count, std::span<uint8_t> data);
  BlockResult ReadCapacity(BlockIdentity& identity);
  uint32_t TimeoutMs() const;

  std::unique_ptr<PassThroughEndpoint> endpoint_;
  std::function<int64_t()> timeoutSource_;
  std::function<void(const std::string&)> notice_;
  bool writeBackNoticed_ = false, dropNoticed_ = false;
  uint32_t blockBytes_ = 512;
};

// What a SCSI reply means for the medium: its sense (or its transport's
// failure) as a block outcome with the words for the user. transfer tells a
// READ or WRITE, whose ABORTED COMMAND a reader gives for a failing sector.
BlockResult ScsiOutcome(const PassThroughReply& reply, size_t bytes, bool transfer,
                        uint32_t timeoutMs);
