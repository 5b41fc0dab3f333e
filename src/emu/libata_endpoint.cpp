/*
 * Answers SCSI pass-through requests as a Linux host or a USB bridge would, working an emulated
 * ATA device through its registers. Send plays out a lost or hanging link first, then routes by
 * host kind and opcode to the mode page methods, to AtaCommand or to ScsiCommand. AtaCommand
 * refuses what the kernel would refuse, writes the task file, moves the data sector by sector and
 * has Sense pack the result registers. Revalidate keeps a copy of what IDENTIFY says, which those
 * checks rely on, so it must run again whenever the card or its settings change.
 */
#include "emu/libata_endpoint.h"

#include <vector>

#include "access/pass_through_cdb.h"
#include "emu/ata_device.h"
#include "emu/identify_data.h"
#include "standard/ata_protocols.h"
#include "standard/identify_words.h"
#include "standard/scsi_codes.h"

namespace {
// A number of status reads, not a time: a drive that stays busy ends in a timeout answer and not
// in an endless loop.
constexpr int kBusyPolls = 1000000;
constexpr uint8_t kFeatureTransferMode = 0x03;
}  // namespace

// device must not be null. Reading IDENTIFY here means that the first request already finds the
// block size for READ/WRITE MULTIPLE.
LibataEndpoint::LibataEndpoint(std::unique_ptr<AtaDevice> device, EmulatedHost host)
    : device_(std::move(device)), host_(host) {
  device_->ConnectDmaEngine();
  Revalidate();
}

// device_ still points to a drive even after the card was taken out, because SwapCard keeps the
// old one then.
LibataEndpoint::~LibataEndpoint() { device_->Flush(); }

// Reads the status register until BSY clears. status holds the last value read in either case, but
// its other bits mean something only after a true result.
bool LibataEndpoint::WaitNotBusy(uint8_t& status) {
  for (int polls = 0; polls < kBusyPolls; ++polls) {
    status = device_->ReadRegister(7);
    if ((status & StatusBSY) == 0) return true;
  }
  return false;
}

// What libata does at probe and after SET MULTIPLE or INITIALIZE DEVICE
// PARAMETERS: read IDENTIFY and take the READ/WRITE MULTIPLE block size from
// words 47 and 59.
void LibataEndpoint::Revalidate() {
  // Bits 7 and 5 are set as older drives expect, and bit 4 selects the drive: A0h for drive 0, B0h
  // for drive 1.
  device_->WriteRegister(6, static_cast<uint8_t>(0xA0 | device_->DriveNumber() << 4));
  device_->WriteRegister(7, kIdentify);
  // Stays all zero if the drive gives no data, so nothing learned from an earlier card survives a
  // failed IDENTIFY.
  std::vector<uint8_t> words(512, 0);
  uint8_t status = 0;
  if (WaitNotBusy(status) && (status & StatusDRQ) != 0) {
    for (int i = 0; i < 256; ++i) {
      const uint16_t word = device_->ReadData();
      // Low byte first, so word n lies at bytes 2n and 2n + 1, and word 47 at 94 and 95.
      words[2 * i] = static_cast<uint8_t>(word);
      words[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  kernelMultiple_ = KernelMultipleBlock(words.data());
  capacity_ = IdentifyLbaSectors(words.data());
  lba48_ = IdentifyHasLba48(words.data());
  // ATA text has the first character of each pair in the high byte, so the odd offset is appended
  // first: 454Dh gives "EM". The ten words make 20 characters, padding included.
  serial_.clear();
  for (int word = 10; word < 20; ++word) {
    serial_ += static_cast<char>(words[2 * word + 1]);
    serial_ += static_cast<char>(words[2 * word]);
  }
}

// Only builds the answer of a command that timed out: the time is reported, not waited, and the
// drive is not touched.
PassThroughReply LibataEndpoint::Hang() const {
  PassThroughReply lost;
  lost.Outcome = TransportOutcome::TimedOut;
  lost.Milliseconds = hangMilliseconds_;
  return lost;
}

// Puts in another card, or takes the present one out if card is null. Both raise the unit
// attention "medium may have changed" (28h/00h). On removal the old device stays in device_ and
// cardOut_ keeps ATA commands away from it.
void LibataEndpoint::SwapCard(std::unique_ptr<AtaDevice> card) {
  RaiseUnitAttention(0x28, 0x00);
  cardOut_ = card == nullptr;
  if (card == nullptr) return;
  // The old card must be flushed before the assignment below destroys it.
  device_->Flush();
  device_ = std::move(card);
  device_->ConnectDmaEngine();
  Revalidate();
}

// The outcome is Delivered even for an error, since the transport did its work and the failure is
// told by CHECK CONDITION. Descriptor format is used if the control page asks for it or the caller
// forces it; extended matters to that format alone.
PassThroughReply LibataEndpoint::Sense(uint8_t key, uint8_t asc, uint8_t ascq,
                                       const AtaTaskRegisters* registers, bool forceDescriptor,
                                       bool extended) {
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  reply.ScsiStatus = kScsiCheckCondition;
  reply.Sense = descriptorSense_ || forceDescriptor
                    ? DescriptorSense(key, asc, ascq, registers, extended)
                    : FixedSense(key, asc, ascq, registers);
  return reply;
}

PassThroughReply LibataEndpoint::Send(const PassThroughRequest& request) {
  // Tested before the count goes down: with unplugAfter_ at 2, two requests pass and the third
  // finds the drive gone. A negative count never unplugs it.
  if (unplugAfter_ == 0) unplugged_ = true;
  if (unplugAfter_ > 0) --unplugAfter_;
  if (unplugged_) {
    PassThroughReply reply;
    reply.Outcome = TransportOutcome::NoDevice;
    reply.Detail = "SG_IO: No such device";
    return reply;
  }
  // Fails in the transport, without sense data, before the command block is looked at.
  if (request.Data.size() > mostBytes_) {
    PassThroughReply reply;
    reply.Outcome = TransportOutcome::Failed;
    reply.Detail = "SG_IO: Input/output error";
    return reply;
  }
  // Must come before the opcode is read from byte 0.
  if (request.Cdb.empty()) return Sense(kSenseIllegalRequest, 0x20, 0x00, nullptr);
  // Applies to every opcode, unlike hangNext_, which only AtaCommand uses up.
  if (hangAlways_) return Hang();
  const uint8_t opcode = request.Cdb[0];
  const bool ata = opcode == kScsiAtaPassThrough16 || opcode == kScsiAtaPassThrough12;
  const bool reader =
      host_ == EmulatedHost::UsbReader || host_ == EmulatedHost::KernelBlockedReader;
  if (ata && host_ == EmulatedHost::KernelBlockedReader) {
    // The kernel's own answer: nothing reaches the reader.
    PassThroughReply reply = Sense(kSenseIllegalRequest, 0x24, 0x00, nullptr);
    // Replaces what Sense chose: this refusal is in fixed format even when D_SENSE is set.
    reply.Sense = FixedSense(kSenseIllegalRequest, 0x24, 0x00, nullptr);
    return reply;
  }
  // A plain reader knows neither pass-through opcode, the 12-byte bridge only the short one, every
  // other host only the long one. The answer is "invalid command operation code" (20h).
  if (ata && (reader || (opcode == kScsiAtaPassThrough16 && host_ == EmulatedHost::Only12Bridge) ||
              (opcode == kScsiAtaPassThrough12 && host_ != EmulatedHost::Only12Bridge))) {
    PassThroughReply reply = Sense(kSenseIllegalRequest, 0x20, 0x00, nullptr);
    reply.Sense = FixedSense(kSenseIllegalRequest, 0x20, 0x00, nullptr);
    // Nothing was moved, so the residual is the whole buffer.
    reply.Residual = static_cast<uint32_t>(request.Data.size());
    return reply;
  }
  // With a unit attention pending or no card in the slot, the command must not reach the drive.
  if (ata && (unitAttention_ != 0 || cardOut_)) return ScsiCommand(request);
  switch (opcode) {
    case kScsiModeSense10:
      return ModeSense(request);
    case kScsiModeSelect10:
      return ModeSelect(request);
    case kScsiAtaPassThrough16: {
      PassThroughReply reply = AtaCommand(request);
      if (host_ == EmulatedHost::NoRegistersBridge &&
          reply.Outcome == TransportOutcome::Delivered) {
        // This bridge loses the result, so a command the drive failed looks good too. Timeouts and
        // broken transfers keep their outcome.
        reply.ScsiStatus = kScsiGood;
        reply.Sense.clear();
      }
      return reply;
    }
    case kScsiAtaPassThrough12: {
      // The same command in the short block: bytes 3-9 are features, count,
      // sector, cylinder low and high, device and command.
      PassThroughRequest wide = request;
      const std::vector<uint8_t>& cdb = request.Cdb;
      if (cdb.size() < 12) return Sense(kSenseIllegalRequest, 0x24, 0x00, nullptr);
      // In the long block each even byte from 4 to 12 is the low half of a register and the odd
      // byte before it the high half; the high halves stay 0 here.
      wide.Cdb.assign(16, 0);
      wide.Cdb[0] = kScsiAtaPassThrough16;
      // With bit 0 left set, AtaCommand would treat the command as a 48-bit one.
      wide.Cdb[1] = static_cast<uint8_t>(cdb[1] & ~1);  // no EXTEND bit in (12)
      wide.Cdb[2] = cdb[2];
      wide.Cdb[4] = cdb[3];
      wide.Cdb[6] = cdb[4];
      wide.Cdb[8] = cdb[5];
      wide.Cdb[10] = cdb[6];
      wide.Cdb[12] = cdb[7];
      wide.Cdb[13] = cdb[8];
      wide.Cdb[14] = cdb[9];
      return AtaCommand(wide);
    }
    default:
      return ScsiCommand(request);
  }
}

// Knows only the control page (0Ah) and needs room for 20 bytes: an 8-byte header and the 12-byte
// page.
PassThroughReply LibataEndpoint::ModeSense(const PassThroughRequest& request) {
  if ((request.Cdb[2] & 0x3F) != 0x0A || request.Data.size() < 20) {
    return Sense(kSenseIllegalRequest, 0x24, 0x00, nullptr);
  }
  std::fill(request.Data.begin(), request.Data.end(), uint8_t{0});
  // Counts the bytes after the two-byte length field itself: 20 - 2.
  request.Data[1] = 18;  // mode data length
  request.Data[8] = 0x0A;
  request.Data[9] = 0x0A;
  // Bit 2 is D_SENSE, the one setting ModeSelect can change.
  request.Data[10] = descriptorSense_ ? 0x04 : 0x00;
  request.Data[16] = 0xFF;  // busy timeout period: unlimited
  request.Data[17] = 0xFF;
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  return reply;
}

PassThroughReply LibataEndpoint::ModeSelect(const PassThroughRequest& request) {
  // libata takes only D_SENSE from the control page; any other change is an
  // invalid field.
  if (request.Data.size() < 20 || (request.Data[8] & 0x3F) != 0x0A || request.Data[9] != 0x0A ||
      (request.Data[10] & ~0x04) != 0) {
    return Sense(kSenseIllegalRequest, 0x26, 0x00, nullptr);
  }
  // Takes effect with the next sense data that Sense builds.
  descriptorSense_ = (request.Data[10] & 0x04) != 0;
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  return reply;
}

// Works in three stages: refusals that leave the drive, the counter and the log untouched, then
// the registers and the data, then the result. Data is written into the caller's buffer through
// request.
PassThroughReply LibataEndpoint::AtaCommand(const PassThroughRequest& request) {
  const std::vector<uint8_t>& cdb = request.Cdb;
  // The protocol sits in bits 1 to 4: 3 is non-data, 4 PIO in, 5 PIO out. A byte 1 of 08h gives 4,
  // and so does 09h, whose bit 0 is EXTEND.
  const uint8_t protocol = (cdb[1] >> 1) & 0x0F;
  const bool checkCondition = (cdb[2] & 0x20) != 0;
  const uint8_t tLength = cdb[2] & 0x03;
  const uint8_t code = cdb[14];
  // Resets, the diagnostic protocol and a change of transfer mode are the
  // kernel's own: refused before anything reaches the drive.
  constexpr uint8_t kDma = 6;
  if (protocol != 3 && protocol != 4 && protocol != 5 && protocol != kDma)
    return Sense(kSenseIllegalRequest, 0x24, 0x00, nullptr);
  if (protocol == kDma && !dmaEnabled_) return Sense(kSenseIllegalRequest, 0x24, 0x00, nullptr);
  // PIO protocols name their direction themselves; for DMA it comes from the T_DIR bit, 08h in
  // byte 2.
  const bool dataIn = protocol == 4 || (protocol == kDma && (cdb[2] & 0x08) != 0);
  if (code == kSetFeatures && cdb[4] == kFeatureTransferMode) {
    return Sense(kSenseIllegalRequest, 0x24, 0x00, nullptr);
  }
  // A transfer length of "none" contradicts a buffer that came with a data protocol.
  if (protocol != 3 && tLength == 0 && !request.Data.empty())
    return Sense(kSenseIllegalRequest, 0x24, 0x00, nullptr);
  PassThroughReply lost = Hang();
  const AtaCommandProtocol* known = FindAtaCommand(code);
  // Without a block size the kernel cannot tell how much each data request moves, so it aborts the
  // command itself and reports registers of zero.
  if (known != nullptr && known->Multiple && kernelMultiple_ == 0) {
    AtaTaskRegisters zero;
    return Sense(kSenseAbortedCommand, 0x00, 0x00, &zero);
  }
  // Used up by one command, which is neither sent nor logged.
  if (hangNext_) {
    hangNext_ = false;
    return lost;
  }
  ++commandsSent_;
  static const char kHex[] = "0123456789ABCDEF";
  log_ += std::string{kHex[code >> 4], kHex[code & 0x0F]} + "h ";
  // A 48-bit command's high halves go first, as the kernel writes them.
  const bool extended = (cdb[1] & 0x01) != 0;
  // On a 48-bit drive each of these registers keeps its last two values: the second write below
  // pushes the first into the high half.
  if (extended) {
    device_->WriteRegister(1, cdb[3]);
    device_->WriteRegister(2, cdb[5]);
    device_->WriteRegister(3, cdb[7]);
    device_->WriteRegister(4, cdb[9]);
    device_->WriteRegister(5, cdb[11]);
  }
  device_->WriteRegister(1, cdb[4]);
  device_->WriteRegister(2, cdb[6]);
  device_->WriteRegister(3, cdb[8]);
  device_->WriteRegister(4, cdb[10]);
  device_->WriteRegister(5, cdb[12]);
  // Each device has its own node: the kernel sets the DEV bit itself.
  device_->WriteRegister(6, static_cast<uint8_t>((cdb[13] & ~0x10) | device_->DriveNumber() << 4));
  // Writing the command register starts the command, so it has to come after all the others.
  device_->WriteRegister(7, code);
  // The kernel (or its DMA engine) moves data while the drive requests it.
  // A buffer too small
  // for what the drive sends hangs the command until the kernel resets the
  // link; a drive done before the buffer is full breaks the protocol.
  uint8_t status = 0;
  size_t moved = 0;
  // Each pass moves one 512-byte sector, then waits again. A read of 1024 bytes takes two passes,
  // and a third that finds DRQ clear and leaves the loop.
  for (;;) {
    if (!WaitNotBusy(status)) return lost;
    if ((status & StatusERR) != 0 || (status & StatusDRQ) == 0) break;
    // Tested before the copy, so a sector that does not fit whole never runs past the buffer. A
    // non-data command that asks for data ends the same way.
    if (protocol == 3 || moved + 512 > request.Data.size()) return lost;
    for (int i = 0; i < 256; ++i, moved += 2) {
      if (dataIn) {
        const uint16_t word = device_->ReadData();
        request.Data[moved] = static_cast<uint8_t>(word);
        request.Data[moved + 1] = static_cast<uint8_t>(word >> 8);
      } else {
        device_->WriteData(
            static_cast<uint16_t>(request.Data[moved] | request.Data[moved + 1] << 8));
      }
    }
  }
  // Only a command that ended well is judged by its length; after an error a partly filled buffer
  // is normal and the sense data tells the rest.
  if ((status & StatusERR) == 0 && moved != request.Data.size()) {
    PassThroughReply broken;
    broken.Outcome = TransportOutcome::Failed;
    broken.Detail = "the drive moved " + std::to_string(moved) + " of " +
                    std::to_string(request.Data.size()) + " bytes; the kernel reset the link";
    return broken;
  }
  AtaTaskRegisters back;
  back.Features = device_->ReadRegister(1);
  back.Count = device_->ReadRegister(2);
  back.Sector = device_->ReadRegister(3);
  back.CylinderLow = device_->ReadRegister(4);
  back.CylinderHigh = device_->ReadRegister(5);
  back.Device = device_->ReadRegister(6);
  back.Command = device_->ReadRegister(7);
  if (extended) {
    // With HOB set, the same registers read back their high halves. The bit is cleared afterwards
    // so that later reads give the low halves again.
    device_->WriteDeviceControl(0x08 | kControlHob);
    back.HobCount = device_->ReadRegister(2);
    back.HobSector = device_->ReadRegister(3);
    back.HobCylinderLow = device_->ReadRegister(4);
    back.HobCylinderHigh = device_->ReadRegister(5);
    device_->WriteDeviceControl(0x08);
  }
  if ((back.Command & (StatusERR | StatusDF)) != 0) {
    // The key follows the error bits; the registers tell the ATA result.
    if ((back.Features & ErrorUNC) != 0)
      return Sense(kSenseMediumError, 0x11, 0x04, &back, false, extended);
    if ((back.Features & ErrorIDNF) != 0)
      return Sense(kSenseIllegalRequest, 0x21, 0x00, &back, false, extended);
    return Sense(kSenseAbortedCommand, 0x00, 0x00, &back, false, extended);
  }
  // These commands change the IDENTIFY data. The reread must follow the copy into back, because it
  // overwrites the registers.
  if (code == kSetMultiple || code == kInitParameters) Revalidate();
  // On this host a PIO read that asks for its registers comes back as aborted with DRQ set,
  // although the data has arrived in the buffer.
  if (host_ == EmulatedHost::Ahci && protocol == 4 && checkCondition) {
    back.Command = static_cast<uint8_t>(back.Command | StatusDRQ);
    return Sense(kSenseAbortedCommand, 0x00, 0x00, &back, false, extended);
  }
  if (!checkCondition) {
    PassThroughReply good;
    good.Outcome = TransportOutcome::Delivered;
    return good;
  }
  // A success in spite of CHECK CONDITION: 00h/1Dh says that ATA information is available, and the
  // descriptor format is forced to carry the registers.
  return Sense(kSenseRecoveredError, 0x00, 0x1D, &back, true, extended);
}

bool LibataEndpoint::ResetLink(std::string& error) {
  if (resetRefused_) {
    error = "/sys/class/scsi_host/host0/scan: Permission denied";
    return false;
  }
  log_ += "reset ";
  // Bit 2 (SRST) holds the drive in reset and the second write releases it. A reset may drop the
  // drive's settings, hence Revalidate at the end.
  device_->WriteDeviceControl(0x0C);
  device_->WriteDeviceControl(0x08);
  uint8_t status = 0;
  WaitNotBusy(status);
  Revalidate();
  return true;
}

// Touches no drive: it counts and logs the request, or fails as the kernel's ioctl would.
bool LibataEndpoint::RereadPartitions(std::string& error) {
  if (unplugged_) {
    error = "BLKRRPART: No such device";
    return false;
  }
  if (partitionsBusy_) {
    error = "BLKRRPART: Device or resource busy";
    return false;
  }
  ++partitionRereads_;
  log_ += "reread ";
  return true;
}

// Opens the image and loads the fault plan before a device exists. Either failure returns nullptr
// with error set by the function that failed.
std::unique_ptr<LibataEndpoint> CreateLibataEndpoint(const EmulatedDriveConfig& drive,
                                                     EmulatedHost host, std::string& error) {
  Geometry geometry{drive.Cylinders, drive.Heads, drive.Sectors};
  std::unique_ptr<DiskImage> image = DiskImage::Open(drive.ImagePath, geometry, error);
  if (image == nullptr) return nullptr;
  AtaDeviceSettings settings;
  settings.Physical = geometry;
  settings.Lba48 = Lba48Wanted(drive, geometry);
  settings.LockKey = drive.LockKey;
  settings.Model = drive.Model.empty() ? kDefaultModel : drive.Model;
  settings.Serial = drive.Serial.empty() ? kDefaultSerial : drive.Serial;
  if (!drive.FaultsPath.empty() &&
      !LoadFaultPlan(drive.FaultsPath, geometry, settings.Faults, error)) {
    return nullptr;
  }
  // Copied out because settings is moved into the device on the next line.
  const bool lba48 = settings.Lba48;
  auto device = std::make_unique<AtaDevice>(std::move(image), std::move(settings));
  auto endpoint = std::make_unique<LibataEndpoint>(std::move(device), host);
  // 256 sectors (131072 bytes) is the most a 28-bit command can ask for; with the 48-bit set the
  // limit is 1024 sectors, or 524288 bytes.
  endpoint->LimitTransfers((lba48 ? 1024 : 256) * 512);
  return endpoint;
}
