#include "access/scsi_block_device.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "access/pass_through_cdb.h"
#include "standard/scsi_codes.h"

namespace {
constexpr uint32_t kSector = 512;
constexpr uint32_t kBlockDeviceFloorMs = 7000;
constexpr uint32_t kLongestTimeoutMs = 3600000;
constexpr uint32_t kMost10Blocks = 0xFFFF;
constexpr size_t kInquiryBytes = 36;
constexpr size_t kSerialPageBytes = 252;

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
  return text;
}

std::string Seconds(uint32_t ms) {
  char text[24];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}

const char* KeyName(uint8_t key) {
  static const char* const kNames[] = {
      "NO SENSE",       "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",
      "HARDWARE ERROR", "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT",
      "BLANK CHECK",    "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
      "EQUAL",          "VOLUME OVERFLOW", "MISCOMPARE",     "COMPLETED"};
  return kNames[key & 0x0F];
}

void PutBigEndian(std::vector<uint8_t>& cdb, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    cdb[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint64_t BigEndian(std::span<const uint8_t> bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
  return value;
}

std::string Text(std::span<const uint8_t> bytes, size_t at, size_t count) {
  std::string text;
  for (size_t i = at; i < at + count && i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    text += c >= 0x20 && c <= 0x7E ? c : ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  return text;
}
}  // namespace

BlockResult ScsiOutcome(const PassThroughReply& reply, size_t bytes, bool transfer,
                        uint32_t timeoutMs) {
  BlockResult result;
  result.Milliseconds = reply.Milliseconds;
  switch (reply.Outcome) {
    case TransportOutcome::TimedOut:
      result.Outcome = BlockOutcome::Lost;
      result.Detail = "no answer within the " + Seconds(timeoutMs) + " asked";
      if (reply.Milliseconds != 0)
        result.Detail += "; the kernel gave up after " + Seconds(reply.Milliseconds);
      return result;
    case TransportOutcome::NoDevice:
      result.Outcome = BlockOutcome::Gone;
      result.Detail = reply.Detail.empty() ? "the device is gone" : reply.Detail;
      return result;
    case TransportOutcome::Failed:
      result.Outcome = BlockOutcome::Lost;
      result.Detail = (reply.Detail.empty() ? "the host adapter failed" : reply.Detail) +
                      ", with no sense data";
      return result;
    case TransportOutcome::Delivered:
      break;
  }
  if (reply.ScsiStatus == kScsiGood) {
    if (reply.Residual != 0 && bytes != 0) {
      result.Outcome = BlockOutcome::Lost;
      result.Detail = "the reader moved " +
                      std::to_string(bytes - std::min<size_t>(bytes, reply.Residual)) + " of " +
                      std::to_string(bytes) + " bytes";
    }
    return result;
  }
  uint8_t key = 0, asc = 0, ascq = 0;
  if (reply.ScsiStatus != kScsiCheckCondition || !SenseCodes(reply.Sense, key, asc, ascq)) {
    result.Outcome = BlockOutcome::Lost;
    result.Detail = "SCSI status " + Hex2(reply.ScsiStatus) + " with no sense data";
    return result;
  }
  result.Detail = std::string(KeyName(key)) + ", " + Hex2(asc) + "/" + Hex2(ascq);
  switch (key) {
    case kSenseNoSense:
    case kSenseRecoveredError:
      result.Outcome = BlockOutcome::Done;
      break;
    case kSenseNotReady:
      result.Outcome = BlockOutcome::NotReady;
      if (asc == kAscMediumNotPresent) result.Detail += ", no medium";
      break;
    case kSenseMediumError:
    case kSenseHardwareError:
      result.Outcome = BlockOutcome::MediumError;
      break;
    case kSenseUnitAttention:
      result.Outcome = BlockOutcome::Changed;
      if (asc == kAscMediumChanged) result.Detail += ", the medium may have changed";
      if (asc == kAscReset) result.Detail += ", a reset";
      break;
    case kSenseIllegalRequest:
    case kSenseDataProtect:
      result.Outcome = BlockOutcome::Refused;
      if (key == kSenseDataProtect) result.Detail += ", write-protected";
      if (asc == kAscInvalidOpcode) result.Detail += ", an invalid opcode";
      break;
    case kSenseAbortedCommand:
      // Readers answer a READ over a sector that fails with ABORTED COMMAND
      // (and no failing address): a medium error that the one-sector reads
      // narrowing it confirm or clear. For anything else it says nothing.
      result.Outcome = transfer ? BlockOutcome::MediumError : BlockOutcome::Lost;
      break;
    default:
      result.Outcome = BlockOutcome::Lost;
      break;
  }
  return result;
}

ScsiBlockDevice::ScsiBlockDevice(std::unique_ptr<PassThroughEndpoint> endpoint)
    : endpoint_(std::move(endpoint)) {}

uint32_t ScsiBlockDevice::TimeoutMs() const {
  const int64_t wanted = timeoutSource_ ? timeoutSource_() : 0;
  return static_cast<uint32_t>(std::clamp<int64_t>(wanted, kBlockDeviceFloorMs, kLongestTimeoutMs));
}

BlockResult ScsiBlockDevice::Send(std::vector<uint8_t> cdb, TransferDirection direction,
                                  std::span<uint8_t> data) {
  PassThroughRequest request;
  const bool transfer = cdb[0] == kScsiRead10 || cdb[0] == kScsiRead16 || cdb[0] == kScsiWrite10 ||
                        cdb[0] == kScsiWrite16;
  request.Cdb = std::move(cdb);
  request.Direction = direction;
  request.Data = data;
  request.TimeoutMs = TimeoutMs();
  return ScsiOutcome(endpoint_->Send(request), data.size(), transfer, request.TimeoutMs);
}

BlockResult ScsiBlockDevice::ReadCapacity(BlockIdentity& identity) {
  std::vector<uint8_t> answer(8, 0);
  BlockResult result =
      Send({kScsiReadCapacity10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, TransferDirection::FromDevice, answer);
  if (result.Outcome != BlockOutcome::Done) return result;
  uint64_t last = BigEndian(answer, 0, 4);
  uint32_t blockBytes = static_cast<uint32_t>(BigEndian(answer, 4, 4));
  // Beyond 2^32 blocks only READ CAPACITY (16) tells the capacity.
  if (last == 0xFFFFFFFF) {
    std::vector<uint8_t> cdb(16, 0), wide(32, 0);
    cdb[0] = kScsiServiceActionIn16;
    cdb[1] = kScsiReadCapacity16Action;
    PutBigEndian(cdb, 10, wide.size(), 4);
    result = Send(cdb, TransferDirection::FromDevice, wide);
    if (result.Outcome != BlockOutcome::Done) return result;
    last = BigEndian(wide, 0, 8);
    blockBytes = static_cast<uint32_t>(BigEndian(wide, 8, 4));
  }
  if (blockBytes < kSector || blockBytes % kSector != 0) {
    result.Outcome = BlockOutcome::Refused;
    result.Detail = "its blocks are " + std::to_string(blockBytes) +
                    " bytes, not a whole number of 512-byte sectors";
    return result;
  }
  blockBytes_ = blockBytes;
  identity.LogicalBytes = blockBytes;
  identity.Sectors = (last + 1) * (blockBytes / kSector);
  return result;
}

BlockResult ScsiBlockDevice::Identify(BlockIdentity& identity) {
  identity = BlockIdentity();
  std::vector<uint8_t> inquiry(kInquiryBytes, 0);
  const std::vector<uint8_t> standard = {kScsiInquiry, 0, 0, 0, kInquiryBytes, 0};
  BlockResult result = Send(standard, TransferDirection::FromDevice, inquiry);
  // A change or a reset is told once, by the first command after it.
  if (result.Outcome == BlockOutcome::Changed)
    result = Send(standard, TransferDirection::FromDevice, inquiry);
  // A short answer leaves the rest zero, which reads as no text.
  if (result.Outcome == BlockOutcome::Lost && result.Detail.find("moved") != std::string::npos)
    result = {};
  if (result.Outcome != BlockOutcome::Done) return result;
  identity.Vendor = Text(inquiry, 8, 8);
  identity.Product = Text(inquiry, 16, 16);
  identity.Revision = Text(inquiry, 32, 4);
  std::vector<uint8_t> page(kSerialPageBytes, 0);
  const BlockResult serial =
      Send({kScsiInquiry, 1, kScsiSerialPage, 0, static_cast<uint8_t>(kSerialPageBytes), 0},
           TransferDirection::FromDevice, page);
  // Without the page (many readers have none) the serial stays empty.
  if ((serial.Outcome == BlockOutcome::Done ||
       (serial.Outcome == BlockOutcome::Lost &&
        serial.Detail.find("moved") != std::string::npos)) &&
      page[1] == kScsiSerialPage)
    identity.Serial = Text(page, 4, std::min<size_t>(page[3], kSerialPageBytes - 4));
  result = ReadCapacity(identity);
  if (result.Outcome == BlockOutcome::Changed) result = ReadCapacity(identity);
  return result;
}

uint32_t ScsiBlockDevice::MostSectors() {
  const uint32_t bytes = endpoint_->MostTransferBytes();
  const uint32_t blocks = std::clamp<uint32_t>(bytes / blockBytes_, 1, kMost10Blocks);
  return blocks * (blockBytes_ / kSector);
}

BlockResult ScsiBlockDevice::Transfer(bool write, uint64_t lba, uint32_t count,
                                      std::span<uint8_t> data) {
  const uint32_t per = blockBytes_ / kSector;
  if (lba % per != 0 || count % per != 0) {
    BlockResult refused;
    refused.Outcome = BlockOutcome::Refused;
    refused.Detail =
        "the device moves whole blocks of " + std::to_string(blockBytes_) + " bytes only";
    return refused;
  }
  const uint64_t block = lba / per;
  const uint32_t blocks = count / per;
  std::vector<uint8_t> cdb;
  if (block + blocks <= 0xFFFFFFFFull && blocks <= kMost10Blocks) {
    cdb.assign(10, 0);
    cdb[0] = write ? kScsiWrite10 : kScsiRead10;
    PutBigEndian(cdb, 2, block, 4);
    PutBigEndian(cdb, 7, blocks, 2);
  } else {
    cdb.assign(16, 0);
    cdb[0] = write ? kScsiWrite16 : kScsiRead16;
    PutBigEndian(cdb, 2, block, 8);
    PutBigEndian(cdb, 10, blocks, 4);
  }
  // What another program left unwritten in the kernel's cache of the disk
  // goes first, so that it never lands over these sectors later; after a
  // write the cache is dropped, so that nobody reads the old data.
  std::string why;
  if (!endpoint_->WriteBackCache(why) && !writeBackNoticed_ && notice_) {
    writeBackNoticed_ = true;
    notice_(
        "What other programs left in the kernel's cache of the disk could not be written "
        "back first (" +
        why + "): it may land over these sectors later");
  }
  const BlockResult result =
      Send(cdb, write ? TransferDirection::ToDevice : TransferDirection::FromDevice,
           data.subspan(0, static_cast<size_t>(count) * kSector));
  if (write && result.Outcome != BlockOutcome::Gone && !endpoint_->DropCache(why) &&
      !dropNoticed_ && notice_) {
    dropNoticed_ = true;
    notice_("The kernel's cache of the disk could not be dropped after a write (" + why +
            "): other programs may read the old data until the disk is closed");
  }
  return result;
}

BlockResult ScsiBlockDevice::Read(uint64_t lba, uint32_t count, std::span<uint8_t> data) {
  return Transfer(false, lba, count, data);
}

BlockResult ScsiBlockDevice::Write(uint64_t lba, uint32_t count, std::span<const uint8_t> data) {
  // The request's data go out only; the span is never written through.
  return Transfer(true, lba, count,
                  std::span<uint8_t>(const_cast<uint8_t*>(data.data()), data.size()));
}

BlockResult ScsiBlockDevice::Flush() {
  return Send({kScsiSynchronizeCache10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, TransferDirection::None, {});
}

BlockResult ScsiBlockDevice::TestReady() {
  return Send({kScsiTestUnitReady, 0, 0, 0, 0, 0}, TransferDirection::None, {});
}
