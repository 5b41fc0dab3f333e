// The SCSI block commands of the emulated endpoint, as a reader (and the
// kernel's translation for a libata disk) answer them: each READ or WRITE
// runs as ATA reads or writes on the emulated drive, so its fault plan shows
// through, and a failing sector answers as a reader does, with no LBA (or,
// as scsi_debug does, a wrong one).
#include <algorithm>
#include <vector>

#include "access/pass_through_cdb.h"
#include "emu/ata_device.h"
#include "emu/libata_endpoint.h"
#include "standard/ata_codes.h"
#include "standard/scsi_codes.h"

namespace {
constexpr uint32_t kSector = 512;
// Each text is padded to its INQUIRY field of 8, 16 or 4 bytes; a shorter one would leave zero
// bytes of the cleared buffer where spaces belong.
constexpr const char* kReaderVendor = "VATA    ";
constexpr const char* kReaderProduct = "EMULATED READER ";
constexpr const char* kReaderRevision = "1.00";
constexpr const char* kReaderSerial = "RDR00000001";

// No bound is checked here, so the CDB must hold at + count bytes.
uint64_t BigEndian(const std::vector<uint8_t>& bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
  return value;
}

// Stops at the end of the buffer, so a short one gets only the leading, most significant bytes.
void PutBigEndian(std::span<uint8_t> bytes, size_t at, uint64_t value, int count) {
  for (int i = 0; i < count && at + i < bytes.size(); ++i)
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
}

PassThroughReply Good() {
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  return reply;
}

void PutText(std::span<uint8_t> bytes, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size() && at + i < bytes.size(); ++i)
    bytes[at + i] = static_cast<uint8_t>(text[i]);
}
}  // namespace

// The order of the checks matters: a hang, a pending unit attention, a missing card, then the
// opcode itself. The CDB must not be empty, as its first byte is read at once.
PassThroughReply LibataEndpoint::ScsiCommand(const PassThroughRequest& request) {
  const std::vector<uint8_t>& cdb = request.Cdb;
  const uint8_t opcode = cdb[0];
  // Used up before the log is written, so this command leaves no trace in scsiLog_, while one that
  // hangs through HangAt does.
  if (hangNext_) {
    hangNext_ = false;
    return Hang();
  }
  static const char* const kNames[] = {"TEST UNIT READY", "INQUIRY",   "READ CAPACITY(10)",
                                       "READ(10)",        "WRITE(10)", "SYNCHRONIZE CACHE(10)",
                                       "READ(16)",        "WRITE(16)", "READ CAPACITY(16)"};
  // Runs parallel to kNames, so a new opcode needs its entry at the same place in both. The
  // elements are one byte each, which lets sizeof serve as their number below.
  const uint8_t kCodes[] = {kScsiTestUnitReady, kScsiInquiry, kScsiReadCapacity10,
                            kScsiRead10,        kScsiWrite10, kScsiSynchronizeCache10,
                            kScsiRead16,        kScsiWrite16, kScsiServiceActionIn16};
  for (size_t i = 0; i < sizeof kCodes; ++i) {
    if (kCodes[i] == opcode) scsiLog_ += std::string(kNames[i]) + " ";
  }
  // Cleared before the reply goes out, so it is reported once. INQUIRY neither gets it nor uses it
  // up.
  if (opcode != kScsiInquiry && unitAttention_ != 0) {
    const uint8_t asc = static_cast<uint8_t>(unitAttention_ >> 8), ascq = unitAttention_ & 0xFF;
    unitAttention_ = 0;
    return Sense(kSenseUnitAttention, asc, ascq, nullptr);
  }
  // Tested after the unit attention, so a pending medium change is told first and NOT READY
  // follows from the next command on.
  if (opcode != kScsiInquiry && cardOut_)
    return Sense(kSenseNotReady, kAscMediumNotPresent, 0x00, nullptr);
  switch (opcode) {
    case kScsiTestUnitReady:
    case kScsiSynchronizeCache10:
      if (opcode == kScsiSynchronizeCache10) device_->Flush();
      return Good();
    case kScsiInquiry:
      return Inquiry(request);
    case kScsiReadCapacity10:
      return ReadCapacity(request, false);
    case kScsiServiceActionIn16:
      // The low five bits hold the service action; another one leaves the switch and ends as an
      // invalid opcode.
      if ((cdb[1] & 0x1F) != kScsiReadCapacity16Action) break;
      return ReadCapacity(request, true);
    case kScsiRead10:
    case kScsiRead16:
      return ScsiTransfer(request, false);
    case kScsiWrite10:
    case kScsiWrite16:
      return ScsiTransfer(request, true);
    default:
      break;
  }
  return Sense(kSenseIllegalRequest, kAscInvalidOpcode, 0x00, nullptr);
}

PassThroughReply LibataEndpoint::Inquiry(const PassThroughRequest& request) {
  std::fill(request.Data.begin(), request.Data.end(), uint8_t{0});
  const bool reader =
      host_ == EmulatedHost::UsbReader || host_ == EmulatedHost::KernelBlockedReader;
  if ((request.Cdb[1] & 0x01) != 0) {
    // Vital product data: the reader's serial page only.
    if (request.Cdb[2] != kScsiSerialPage || !reader)
      return Sense(kSenseIllegalRequest, kAscInvalidField, 0x00, nullptr);
    const std::string serial = kReaderSerial;
    if (request.Data.size() >= 4) {
      request.Data[1] = kScsiSerialPage;
      // The length is that of the whole serial, 11, even when the buffer cuts the text short.
      request.Data[3] = static_cast<uint8_t>(serial.size());
      PutText(request.Data, 4, serial);
    }
    return Good();
  }
  if (request.Data.size() >= 5) {
    request.Data[2] = 0x05;  // the version of the commands it follows
    request.Data[3] = 0x02;
    // 31 bytes after byte 4 make 36 in all, just where the revision at 32-35 ends.
    request.Data[4] = 31;                    // additional length
    request.Data[1] = reader ? 0x80 : 0x00;  // removable medium
  }
  PutText(request.Data, 8, reader ? kReaderVendor : "ATA     ");
  PutText(request.Data, 16, reader ? kReaderProduct : "EMULATED DISK   ");
  PutText(request.Data, 32, reader ? kReaderRevision : "EMU1");
  return Good();
}

PassThroughReply LibataEndpoint::ReadCapacity(const PassThroughRequest& request, bool wide) {
  std::fill(request.Data.begin(), request.Data.end(), uint8_t{0});
  // The reply names the last sector, not their number: a drive of 1000 sectors answers 999.
  const uint64_t last = capacity_ - 1;
  if (wide) {
    PutBigEndian(request.Data, 0, last, 8);
    PutBigEndian(request.Data, 8, kSector, 4);
  } else {
    // The field has 32 bits; FFFFFFFFh tells the host to ask again with READ CAPACITY (16).
    PutBigEndian(request.Data, 0, std::min<uint64_t>(last, 0xFFFFFFFF), 4);
    PutBigEndian(request.Data, 4, kSector, 4);
  }
  return Good();
}

// The sectors move by ATA commands of at most the drive's reach each; the
// first that fails ends the command.
PassThroughReply LibataEndpoint::ScsiTransfer(const PassThroughRequest& request, bool write) {
  const std::vector<uint8_t>& cdb = request.Cdb;
  const bool sixteen = cdb[0] == kScsiRead16 || cdb[0] == kScsiWrite16;
  const uint64_t lba = sixteen ? BigEndian(cdb, 2, 8) : BigEndian(cdb, 2, 4);
  const uint32_t count =
      static_cast<uint32_t>(sixteen ? BigEndian(cdb, 10, 4) : BigEndian(cdb, 7, 2));
  // The second test catches a sum that wraps: LBA FFFFFFFFFFFFFFFFh with count 1 gives 0, which
  // passes the first. A range ending exactly at the capacity is allowed.
  if (lba + count > capacity_ || lba + count < lba)
    return Sense(kSenseIllegalRequest, 0x21, 0x00, nullptr);
  // An exact match keeps every subspan below inside the buffer. A count of 0 with no data skips
  // the loop and succeeds.
  if (request.Data.size() != static_cast<size_t>(count) * kSector)
    return Sense(kSenseIllegalRequest, kAscInvalidField, 0x00, nullptr);
  if (hangTimes_ > 0 && hangLba_ >= lba && hangLba_ < lba + count) {
    --hangTimes_;
    return Hang();
  }
  // The most one ATA command can name. Without the 48-bit set, 600 sectors go as 256, 256 and 88.
  // A full part leaves 0 in the count registers once cast to bytes, and ATA reads that 0 as 256,
  // or as 65536 for the EXT commands.
  const uint32_t most = lba48_ ? 65536 : 256;
  for (uint32_t done = 0; done < count;) {
    const uint32_t part = std::min(most, count - done);
    AtaTaskRegisters registers;
    registers.Device = kDeviceLba;
    if (lba48_) {
      SetLba48(registers, lba + done);
      registers.Count = static_cast<uint8_t>(part);
      registers.HobCount = static_cast<uint8_t>(part >> 8);
      registers.Command = write ? kWriteSectorsExt : kReadSectorsExt;
    } else {
      SetLba28(registers, static_cast<uint32_t>(lba + done));
      registers.Count = static_cast<uint8_t>(part);
      registers.Command = write ? kWriteSectors : kReadSectors;
    }
    PassThroughRequest ata;
    ata.Cdb =
        BuildAtaCdb(registers, write ? AtaProtocol::PioDataOut : AtaProtocol::PioDataIn, 0, lba48_);
    ata.Direction = request.Direction;
    ata.Data = request.Data.subspan(static_cast<size_t>(done) * kSector,
                                    static_cast<size_t>(part) * kSector);
    ata.TimeoutMs = request.TimeoutMs;
    const PassThroughReply reply = AtaCommand(ata);
    const DecodedReply decoded = DecodeReply(reply);
    // No later part is tried, but those before it have already moved.
    if (decoded.Kind == ReplyKind::Lost) return reply;
    if (decoded.Kind == ReplyKind::Registers && (decoded.Registers.Command & StatusERR) != 0) {
      // A reader tells nothing of where; scsi_debug names a wrong place.
      PassThroughReply failed = Sense(kSenseAbortedCommand, 0x00, 0x06, nullptr);
      // Sets the fixed format whatever Sense built, and keeps the rest of its reply.
      failed.Sense = FixedSense(kSenseAbortedCommand, 0x00, 0x06, nullptr);
      if (wrongInformation_) {
        failed.Sense = FixedSense(kSenseMediumError, 0x11, 0x00, nullptr);
        // INFORMATION is bytes 3-6, most significant first, and counts only with the VALID bit
        // set, so 12h and 34h in the last two read as 1234h.
        failed.Sense[0] |= 0x80;  // VALID
        failed.Sense[5] = 0x12;
        failed.Sense[6] = 0x34;
      }
      // The whole transfer is reported as not moved, even when earlier parts succeeded.
      failed.Residual = static_cast<uint32_t>(request.Data.size());
      return failed;
    }
    done += part;
  }
  return Good();
}
