/*
 * Plays the task file of an ATA drive over a device that knows only block reads, writes, flushes
 * and identity queries. Register writes gather in written_, reads are answered from shown_, and a
 * write to the command register runs the command before it returns. A PIO read is done whole at
 * that point and its words then come out of data_, while a PIO write waits until its last word has
 * filled data_; DMA commands work straight on the memory set up before them. RunTransfer finds the
 * sectors, Transfer cuts them into requests the device takes, and EndTransfer turns the outcome
 * into registers. Once a drive is marked Gone, its later commands fail without reaching the
 * device.
 */
#include "access/block_command_port_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "access/reader_identify.h"
#include "standard/ata_codes.h"
#include "standard/ata_protocols.h"

namespace {
// ERR with every error bit: the command did not come back, as the
// pass-through shows it.
constexpr uint8_t kErrorLost = 0xFF;
// None of these states has BSY: a command is either finished or waiting for its data by the time
// the register write returns.
constexpr uint8_t kReady = StatusDRDY | StatusDSC;
constexpr uint8_t kFailed = StatusDRDY | StatusDSC | StatusERR;
constexpr uint8_t kDataRequest = StatusDRDY | StatusDSC | StatusDRQ;
constexpr uint8_t kFlushCacheExt = 0xEA;
constexpr uint32_t kSector = 512;

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
  return text;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04Xh", value & 0xFFFF);
  return text;
}

// EAh gets its name whether or not the command table has a row for it; any other code without a
// row reads like "command F1h".
std::string Named(uint8_t code) {
  const AtaCommandProtocol* row = FindAtaCommand(code);
  if (code == kFlushCacheExt) return "FLUSH CACHE EXT (EAh)";
  return row != nullptr ? std::string(row->Name) + " (" + Hex2(code) + ")"
                        : "command " + Hex2(code);
}
}  // namespace

// Either pointer may be null: that position then counts as empty, and its status reads 00h.
BlockCommandPortBus::BlockCommandPortBus(std::unique_ptr<BlockDevice> drive0,
                                         std::unique_ptr<BlockDevice> drive1) {
  drives_[0].Device = std::move(drive0);
  drives_[1].Device = std::move(drive1);
}

void BlockCommandPortBus::Notice(const std::string& line) {
  if (notice_) notice_(line);
}

// The whole text is the key, so the same message with another detail in it is shown again.
void BlockCommandPortBus::NoticeOnce(const std::string& line) {
  if (noticed_.insert(line).second) Notice(line);
}

// The fields change only after a successful answer, so a failed query keeps the earlier identity.
// A successful one also puts the default translation back, dropping what InitParameters set.
BlockResult BlockCommandPortBus::IdentifyDrive(int drive) {
  Drive& each = drives_[drive & 1];
  if (each.Device == nullptr) return {};
  BlockIdentity identity;
  const BlockResult result = each.Device->Identify(identity);
  if (result.Outcome != BlockOutcome::Done) return result;
  each.Identity = identity;
  each.Current = DefaultTranslation(identity.Sectors);
  each.Identified = true;
  return result;
}

// Bit 4 of the device register picks the position: A0h is drive 0, B0h is drive 1. Callers must be
// ready for null, which means an empty position.
BlockCommandPortBus::Drive* BlockCommandPortBus::Selected() {
  Drive& drive = drives_[(shown_.Device >> 4) & 1];
  return drive.Device != nullptr ? &drive : nullptr;
}

bool BlockCommandPortBus::SelectedDriveGone() {
  const Drive* drive = Selected();
  return drive != nullptr && drive->Gone;
}

// A device that reports 0 sectors still counts as taking one, the same floor Transfer uses; 128
// sectors give 65536 bytes.
uint32_t BlockCommandPortBus::MostDataBytes() {
  Drive* drive = Selected();
  if (drive == nullptr) return UINT32_MAX;
  return std::max<uint32_t>(drive->Device->MostSectors(), 1) * kSector;
}

// Both status ports come here and give the same value, and reading changes nothing.
uint8_t BlockCommandPortBus::Status(bool /*fromAltStatus*/) {
  // A selected position with no drive reads 00h, as on a cable with one drive.
  if (Selected() == nullptr) return 0x00;
  return shown_.Command;
}

// With HOB set, registers 2 to 5 show their previous content, the high half of a 48-bit value; the
// error, device and status registers have no such half.
uint8_t BlockCommandPortBus::InByte(uint16_t port) {
  const bool hob = (control_ & kControlHob) != 0;
  switch (port) {
    case kBase + 1:
      return shown_.Features;
    case kBase + 2:
      return hob ? shown_.HobCount : shown_.Count;
    case kBase + 3:
      return hob ? shown_.HobSector : shown_.Sector;
    case kBase + 4:
      return hob ? shown_.HobCylinderLow : shown_.CylinderLow;
    case kBase + 5:
      return hob ? shown_.HobCylinderHigh : shown_.CylinderHigh;
    case kBase + 6:
      return shown_.Device;
    case kBase + 7:
      return Status(false);
    case kControl:
      return Status(true);
    default:
      break;
  }
  // Only the last refused port is remembered, for reads and writes together, so polling one port
  // gives a single line.
  if (refusedPort_ != port) {
    refusedPort_ = port;
    Notice("Port " + Hex4(port) + " is not reachable through the reader: it reads FFh");
  }
  return 0xFF;
}

uint16_t BlockCommandPortBus::InWord(uint16_t port) {
  // Off the data port a word is two byte reads, the lower port giving the low byte.
  if (port != kBase)
    return static_cast<uint16_t>(InByte(port) | InByte(static_cast<uint16_t>(port + 1)) << 8);
  // Reading past the data gives 0 and one notice for each command, as StartCommand clears the
  // flag.
  if (phase_ != Phase::DataIn || position_ + 2 > goodBytes_) {
    if (!outOfPhaseNoticed_) {
      outOfPhaseNoticed_ = true;
      Notice("The drive has no data to read: nothing was moved");
    }
    return 0;
  }
  const uint16_t word = static_cast<uint16_t>(data_[position_] | data_[position_ + 1] << 8);
  position_ += 2;
  // The command's real ending shows only after its last good word: a read that failed in its
  // fourth sector gives 768 words with DRQ set and then turns to ERR.
  if (position_ >= goodBytes_) {
    shown_.Command = statusAfterData_;
    phase_ = Phase::Idle;
  }
  return word;
}

// The data move as one copy; the word that ends them goes through InWord,
// which closes the data phase.
void BlockCommandPortBus::InWords(uint16_t port, uint8_t* bytes, size_t count) {
  // The checks keep the unsigned subtractions below from wrapping. With 512 bytes left and 256
  // words asked for, 255 words are copied here and the last one goes the slow way; words asked for
  // beyond the data also end up there and read as 0.
  if (port == kBase && phase_ == Phase::DataIn && count > 0 && goodBytes_ - position_ >= 2) {
    const size_t whole = std::min(count - 1, (goodBytes_ - position_) / 2 - 1);
    std::memcpy(bytes, data_.data() + position_, 2 * whole);
    position_ += 2 * whole;
    bytes += 2 * whole;
    count -= whole;
  }
  PortBus::InWords(port, bytes, count);
}

void BlockCommandPortBus::OutWords(uint16_t port, const uint8_t* bytes, size_t count) {
  // One word is held back from the copy as in InWords, because the last word has to pass through
  // OutWord, which is what sends the filled buffer to the device.
  if (port == kBase && phase_ == Phase::DataOut && count > 0 && data_.size() - position_ >= 2) {
    const size_t whole = std::min(count - 1, (data_.size() - position_) / 2 - 1);
    std::memcpy(data_.data() + position_, bytes, 2 * whole);
    position_ += 2 * whole;
    bytes += 2 * whole;
    count -= whole;
  }
  PortBus::OutWords(port, bytes, count);
}

void BlockCommandPortBus::OutByte(uint16_t port, uint8_t value) {
  if (port > kBase && port <= kBase + 7) {
    WriteTaskRegister(static_cast<uint16_t>(port - kBase), value);
    return;
  }
  if (port == kControl) {
    // Only the change of SRST from 0 to 1 acts; holding the bit or clearing it does nothing more.
    // The caller finds a ready status afterwards, so its wait for the reset ends.
    const bool rising = (value & ControlSRST) != 0 && (control_ & ControlSRST) == 0;
    control_ = value;
    if (rising && Selected() != nullptr) {
      // Nothing resets a card behind block commands; what the tool set
      // (multiple count, translation) stays as it was.
      phase_ = Phase::Idle;
      NoticeOnce("A reset does not reach the card through the reader: nothing was reset");
      Finish(kReady, 0x01);
    }
    return;
  }
  if (refusedPort_ != port) {
    refusedPort_ = port;
    Notice("Port " + Hex4(port) + " is not reachable through the reader: nothing was written");
  }
}

void BlockCommandPortBus::OutWord(uint16_t port, uint16_t value) {
  // Off the data port the low byte is written first, to the lower port, and the high byte to the
  // next one.
  if (port != kBase) {
    OutByte(port, static_cast<uint8_t>(value));
    OutByte(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    return;
  }
  if (phase_ != Phase::DataOut) {
    if (!outOfPhaseNoticed_) {
      outOfPhaseNoticed_ = true;
      Notice("The drive takes data only during a write command: nothing was sent");
    }
    return;
  }
  data_[position_] = static_cast<uint8_t>(value);
  data_[position_ + 1] = static_cast<uint8_t>(value >> 8);
  position_ += 2;
  // Nothing reaches the device until the buffer is full: a write of 2 sectors is sent with its
  // 512th word. The phase is closed before the transfer, so further words are turned away as out
  // of phase.
  if (position_ < data_.size()) return;
  phase_ = Phase::Idle;
  if (Drive* drive = Selected()) RunTransfer(*drive, Kind::Write, data_);
}

// Registers 1 to 6 are written by the task file's one rule (the previous
// content of 1 to 5 kept as the high half a 48-bit command sends) and 2 to
// 6 then read back as written; register 1 reads as the error register. A
// write clears HOB.
void BlockCommandPortBus::WriteTaskRegister(uint16_t offset, uint8_t value) {
  control_ = static_cast<uint8_t>(control_ & ~kControlHob);
  if (offset == 7) {
    StartCommand(value);
    return;
  }
  // The :: calls the free function, not this member of the same name. The shown registers follow
  // only when it returns true.
  if (::WriteTaskRegister(written_, offset, value)) CopyTaskRegister(shown_, written_, offset);
}

// Register 1 reads as the error register, so the error goes into shown_.Features; the feature
// value the caller wrote stays in written_.
void BlockCommandPortBus::Finish(uint8_t status, uint8_t error) {
  shown_.Command = status;
  shown_.Features = error;
}

// quietRefusals_ silences only the message; the command still ends as aborted.
void BlockCommandPortBus::Refuse(const std::string& line) {
  if (!quietRefusals_) NoticeOnce(line);
  Finish(kFailed, ErrorABRT);
}

void BlockCommandPortBus::StartCommand(uint8_t code) {
  // The area set for DMA serves this command and no later one.
  const std::span<uint8_t> dmaArea = std::exchange(dmaArea_, {});
  written_.Command = code;
  phase_ = Phase::Idle;
  position_ = goodBytes_ = 0;
  outOfPhaseNoticed_ = false;
  lost_ = false;
  // It stays Other while the drive is identified below, so that a failure there is reported
  // without a sector number.
  kind_ = Kind::Other;
  Drive* drive = Selected();
  if (drive == nullptr) return;  // no drive answers: the status stays 00h
  if (drive->Gone) {
    // Said once when it was found; every later command fails at once.
    Finish(StatusERR, kErrorLost);
    return;
  }
  // The first command to a drive not yet identified reads its identity, since the address limits
  // and the translation depend on it.
  if (!drive->Identified) {
    const BlockResult identified = IdentifyDrive((shown_.Device >> 4) & 1);
    if (identified.Outcome != BlockOutcome::Done) {
      ShowLost(*drive, identified, 0);
      return;
    }
  }
  const AtaCommandProtocol* row = FindAtaCommand(code);
  Kind kind = Kind::Other;
  // The forms of a read or a write are one kind here; they differ later in address width, the
  // multiple check and the way the data reach the caller.
  switch (code) {
    case kReadSectors:
    case 0x21:
    case kReadSectorsExt:
    case kReadMultiple:
    case kReadMultipleExt:
    case kReadDma:
    case kReadDmaExt:
      kind = Kind::Read;
      break;
    case kWriteSectors:
    case 0x31:
    case kWriteSectorsExt:
    case kWriteMultiple:
    case kWriteMultipleExt:
    case kWriteDma:
    case kWriteDmaExt:
      kind = Kind::Write;
      break;
    case kReadVerify:
    case 0x41:
    case kReadVerifyExt:
      kind = Kind::Verify;
      break;
    case kIdentify:
      kind = Kind::Identify;
      break;
    case kSetMultiple:
      kind = Kind::SetMultiple;
      break;
    case kInitParameters:
      kind = Kind::InitParameters;
      break;
    case 0xE7:
    case kFlushCacheExt:
      kind = Kind::Flush;
      break;
    default:
      break;
  }
  kind_ = kind;
  // Chooses 48-bit address and count for all later steps of this command, the final register
  // values included.
  extended_ = row != nullptr && row->Extended;
  switch (kind) {
    case Kind::Other:
      // Said once for the run, with the first such command.
      if (!quietRefusals_ && !noAtaNoticed_) {
        noAtaNoticed_ = true;
        Notice(Named(code) +
               " not sent: the reader passes no ATA command (every such command ends as aborted)");
      }
      Finish(kFailed, ErrorABRT);
      return;
    case Kind::Identify:
      // IDENTIFY is answered from what is already known, with the multiple count and translation
      // now in force; the device itself is not asked.
      data_.assign(kSector, 0);
      BuildReaderIdentify(drive->Identity, drive->Multiple, drive->Current, data_);
      goodBytes_ = kSector;
      statusAfterData_ = kReady;
      phase_ = Phase::DataIn;
      Finish(kDataRequest);
      return;
    case Kind::SetMultiple:
      SetMultiple(*drive);
      return;
    case Kind::InitParameters:
      InitParameters(*drive);
      return;
    case Kind::Flush: {
      const BlockResult flushed = drive->Device->Flush();
      if (flushed.Outcome == BlockOutcome::Done) {
        Finish(kReady);
      } else if (flushed.Outcome == BlockOutcome::Refused) {
        Refuse("The reader refused to write its cache back: " + flushed.Detail);
      } else {
        // A flush has no sectors: the count of 0 makes EndTransfer leave the address and count
        // registers alone.
        EndTransfer(*drive, Stop{0, flushed.Outcome, false, flushed}, 0, 0);
      }
      return;
    }
    default:
      break;
  }
  // From here on row is used without a null check, so a code added to the read, write or verify
  // cases above needs a row in the command table too.
  if (row->Multiple && drive->Multiple == 0) {
    // As a drive does: READ/WRITE MULTIPLE without a multiple count set.
    Finish(kFailed, ErrorABRT);
    return;
  }
  const uint32_t bytes =
      kind == Kind::Verify ? 0 : DataBytes(*row, written_.Count, written_.HobCount);
  if (IsDma(row->Protocol)) {
    // The area must match exactly, neither shorter nor longer: a DMA read of 8 sectors needs 4096
    // bytes.
    if (dmaArea.size() != bytes) {
      Refuse(Named(code) + " not sent: " +
             (dmaArea.empty() ? std::string("no memory was set up for its data (rdma and wdma do)")
                              : "the memory set up for it holds " + std::to_string(dmaArea.size()) +
                                    " bytes, the command moves " + std::to_string(bytes)));
      return;
    }
    RunTransfer(*drive, kind, dmaArea);
    return;
  }
  // The device is not touched yet and the address not yet checked; both happen in RunTransfer once
  // the last word is in.
  if (kind == Kind::Write) {
    data_.assign(bytes, 0);
    phase_ = Phase::DataOut;
    Finish(kDataRequest);
    return;
  }
  // The empty span tells RunTransfer to use data_ as the buffer.
  RunTransfer(*drive, kind, {});
}

void BlockCommandPortBus::SetMultiple(Drive& drive) {
  const uint8_t count = written_.Count;
  // count & (count - 1) is 0 only for a power of two: 16 & 15 = 0 passes, 12 & 11 = 8 is aborted.
  // A count of 0 is accepted and makes later MULTIPLE commands abort. A refused count leaves the
  // earlier setting in force.
  if (count != 0 && (count > kReaderMostMultiple || (count & (count - 1)) != 0)) {
    Finish(kFailed, ErrorABRT);
    return;
  }
  drive.Multiple = count;
  Finish(kReady);
}

// Only the translation kept here changes; nothing is sent to the device. The head field holds the
// highest head number, so 0Fh means 16 heads; with 63 sectors, a card of 1000000 sectors gets
// 1000000 / 1008 = 992 cylinders. Zero sectors are refused, as they would divide by zero here and
// in SetAddress.
void BlockCommandPortBus::InitParameters(Drive& drive) {
  const uint32_t sectors = written_.Count;
  const uint32_t heads = (written_.Device & 0x0Fu) + 1;
  if (sectors == 0) {
    Finish(kFailed, ErrorABRT);
    return;
  }
  drive.Current.Sectors = sectors;
  drive.Current.Heads = heads;
  drive.Current.Cylinders =
      static_cast<uint32_t>(std::min<uint64_t>(drive.Identity.Sectors / (sectors * heads), 65535));
  Finish(kReady);
}

// The command's first sector and the first sector past what it may reach:
// a 28-bit command reaches no further than 0FFFFFFFh, a CHS address no
// further than the current translation. False for a CHS address outside it.
bool BlockCommandPortBus::AddressOf(const Drive& drive, uint64_t& lba, uint64_t& limit) const {
  const uint64_t sectors = drive.Identity.Sectors;
  if (extended_) {
    lba = Lba48Of(written_);
    limit = sectors;
    return true;
  }
  if ((written_.Device & kDeviceLba) != 0) {
    lba = Lba28Of(written_);
    limit = std::min<uint64_t>(sectors, kLba28Limit);
    return true;
  }
  const ChsTranslation& chs = drive.Current;
  const uint32_t cylinder =
      static_cast<uint32_t>(written_.CylinderHigh << 8 | written_.CylinderLow);
  const uint32_t head = written_.Device & 0x0Fu;
  // Sector numbers start at 1, while heads and cylinders start at 0.
  if (written_.Sector == 0 || written_.Sector > chs.Sectors || head >= chs.Heads ||
      cylinder >= chs.Cylinders) {
    return false;
  }
  // With 16 heads and 63 sectors, cylinder 1, head 2, sector 3 is (1 * 16 + 2) * 63 + 3 - 1 =
  // 1136.
  lba = (uint64_t{cylinder} * chs.Heads + head) * chs.Sectors + written_.Sector - 1;
  limit = std::min<uint64_t>(sectors, chs.Total());
  return true;
}

// Writes the address in the form the command used. For CHS it undoes AddressOf: with 16 heads and
// 63 sectors, 1136 is track 18, so cylinder 1, head 2, and 1136 % 63 + 1 = sector 3.
void BlockCommandPortBus::SetAddress(const Drive& drive, uint64_t lba) {
  shown_.Device = written_.Device;
  if (extended_) {
    SetLba48(shown_, lba);
    return;
  }
  if ((written_.Device & kDeviceLba) != 0) {
    SetLba28(shown_, static_cast<uint32_t>(lba));
    return;
  }
  const ChsTranslation& chs = drive.Current;
  const uint64_t track = lba / chs.Sectors;
  const uint64_t cylinder = track / chs.Heads;
  shown_.Sector = static_cast<uint8_t>(lba % chs.Sectors + 1);
  shown_.CylinderLow = static_cast<uint8_t>(cylinder);
  shown_.CylinderHigh = static_cast<uint8_t>(cylinder >> 8);
  shown_.Device = static_cast<uint8_t>((written_.Device & 0xF0) | (track % chs.Heads));
}

void BlockCommandPortBus::RunTransfer(Drive& drive, Kind kind, std::span<uint8_t> data) {
  const uint32_t count = extended_ ? (written_.HobCount << 8 | written_.Count) : written_.Count;
  // A count of 0 asks for the most a command can move, 256 sectors or 65536 for a 48-bit one.
  const uint32_t sectors = count != 0 ? count : (extended_ ? 65536u : 256u);
  uint64_t lba = 0, limit = 0;
  if (!AddressOf(drive, lba, limit)) {
    Finish(kFailed, ErrorIDNF);
    return;
  }
  // READ VERIFY reads the sectors and drops them: a device's own verify
  // was seen to pass over sectors that fail every read.
  if (kind == Kind::Verify || (kind == Kind::Read && data.empty())) {
    data_.assign(static_cast<size_t>(sectors) * kSector, 0);
    data = data_;
  }
  // The sectors inside the limit are still moved: 8 sectors from 998 with a limit of 1000 move 2,
  // and the command then ends with IDNF at sector 1000.
  const uint32_t reachable =
      lba >= limit ? 0 : static_cast<uint32_t>(std::min<uint64_t>(sectors, limit - lba));
  Stop stop;
  if (reachable > 0)
    stop = Transfer(drive, kind == Kind::Write, lba, reachable, data);
  else
    stop.Moved = 0;
  // Running past the end counts only when every reachable sector moved; an earlier failure keeps
  // its own outcome and position.
  if (stop.Outcome == BlockOutcome::Done && reachable < sectors) {
    stop.Moved = reachable;
    stop.OutOfRange = true;
  }
  EndTransfer(drive, stop, lba, sectors);
  // EndTransfer has just set the final status. For a PIO read with good sectors it is put aside
  // and DRQ shown instead, until InWord has handed over the last good word; with none, the error
  // shows at once.
  if (kind == Kind::Read && !IsDma(FindAtaCommand(written_.Command)->Protocol)) {
    goodBytes_ = static_cast<size_t>(stop.Moved) * kSector;
    position_ = 0;
    if (goodBytes_ > 0) {
      statusAfterData_ = shown_.Command;
      phase_ = Phase::DataIn;
      shown_.Command = kDataRequest;
    }
  }
}

// One call of the device, sent again once after a UNIT ATTENTION when the
// card is still the one the run started with.
BlockResult BlockCommandPortBus::Move(Drive& drive, bool write, uint64_t lba, uint32_t count,
                                      std::span<uint8_t> data) {
  const std::span<uint8_t> area = data.subspan(0, static_cast<size_t>(count) * kSector);
  BlockResult result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    result = write ? drive.Device->Write(lba, count, area) : drive.Device->Read(lba, count, area);
    if (result.Outcome != BlockOutcome::Changed) return result;
    NoticeOnce("The reader reports a change (" + result.Detail +
               "): the card's identity is read again");
    // The false return has already marked the drive Gone and told the user, so the GoneAway call
    // that EndTransfer makes for this outcome adds no second line.
    if (!SameCardAfterChange(drive)) {
      result.Outcome = BlockOutcome::Gone;
      return result;
    }
  }
  // Two changes in a row count as no answer, which ends the repeats and leads to ShowLost.
  result.Outcome = BlockOutcome::Lost;
  return result;
}

// The sectors one by one from lba until the first that fails: good is how
// many moved before it.
BlockResult BlockCommandPortBus::Narrow(Drive& drive, bool write, uint64_t lba, uint32_t count,
                                        std::span<uint8_t> data, uint32_t& good) {
  // Starts again at the first sector of the failed request, so sectors that already moved are read
  // or written once more with the same part of data. If the sixth of 8 fails, good is 5; if all
  // pass singly, the result is Done and the whole part counts as moved.
  for (good = 0; good < count; ++good) {
    const BlockResult one = Move(drive, write, lba + good, 1, data.subspan(good * kSector));
    if (one.Outcome != BlockOutcome::Done) return one;
  }
  return {};
}

BlockCommandPortBus::Stop BlockCommandPortBus::Transfer(Drive& drive, bool write, uint64_t lba,
                                                        uint32_t count, std::span<uint8_t> data) {
  const uint32_t most = std::max<uint32_t>(drive.Device->MostSectors(), 1);
  Stop stop;
  while (stop.Moved < count) {
    // With 120 sectors at most for a request, 256 sectors go as 120, 120 and 16.
    const uint32_t part = std::min(most, count - stop.Moved);
    const std::span<uint8_t> area = data.subspan(static_cast<size_t>(stop.Moved) * kSector);
    BlockResult result = Move(drive, write, lba + stop.Moved, part, area);
    uint32_t good = 0;
    // A device may fail a whole request for one sector in it (or name a
    // wrong one): only one-sector commands tell which sector it is.
    if (result.Outcome == BlockOutcome::MediumError && part > 1)
      result = Narrow(drive, write, lba + stop.Moved, part, area, good);
    if (result.Outcome == BlockOutcome::Done) {
      stop.Moved += part;
      continue;
    }
    // good is above 0 only after Narrow. For other failures of a larger part Moved stops at the
    // part's first sector, since how much of it moved is not known.
    stop.Moved += good;
    stop.Outcome = result.Outcome;
    stop.Result = result;
    return stop;
  }
  return stop;
}

bool BlockCommandPortBus::SameCardAfterChange(Drive& drive) {
  BlockIdentity now;
  const BlockResult result = drive.Device->Identify(now);
  // Identity stays that of the card the run started with, and both its size and serial must match.
  // Every false return leaves the drive marked Gone.
  if (result.Outcome == BlockOutcome::NotReady) {
    GoneAway(drive, "The card was taken out of the reader (" + result.Detail +
                        "): nothing more is sent to it");
    return false;
  }
  if (result.Outcome != BlockOutcome::Done) {
    GoneAway(drive, "The card's identity could not be read again after a change (" + result.Detail +
                        "): nothing more is sent to it");
    return false;
  }
  if (now.Sectors != drive.Identity.Sectors || now.Serial != drive.Identity.Serial) {
    drive.Changed = true;
    GoneAway(drive, "Another card is in the reader (" + std::to_string(now.Sectors) +
                        " sectors, the card of this run has " +
                        std::to_string(drive.Identity.Sectors) + "): nothing more is sent to it");
    return false;
  }
  return true;
}

// The first reason is the only one shown, and later calls just repeat the lost status.
// StartCommand looks at Gone before it touches the device.
void BlockCommandPortBus::GoneAway(Drive& drive, const std::string& line) {
  if (!drive.Gone) Notice(line);
  drive.Gone = true;
  Finish(StatusERR, kErrorLost);
}

// A command that got no answer says nothing of the sectors: one line with
// what the device said and how long it took, then TEST UNIT READY tells
// whether the reader answers again.
void BlockCommandPortBus::ShowLost(Drive& drive, const BlockResult& result, uint64_t lba) {
  // Asked before the line is put together, so that one notice tells both the lost command and the
  // reader's state now.
  const BlockResult ready = drive.Device->TestReady();
  std::string line = Named(written_.Command);
  if (kind_ != Kind::Flush && kind_ != Kind::Other) line += " at sector " + std::to_string(lba);
  line += " got no answer (" + result.Detail + "): it says nothing of the card's sectors";
  switch (ready.Outcome) {
    case BlockOutcome::Done:
      line += "; the reader answers again";
      break;
    case BlockOutcome::NotReady:
      GoneAway(drive, line + "; now the reader has no card (" + ready.Detail +
                          "), and nothing more is sent to it");
      return;
    case BlockOutcome::Gone:
      GoneAway(drive, line + "; now the reader is gone, and nothing more is sent to it");
      return;
    default:
      line += "; TEST UNIT READY got no answer either (" + ready.Detail + ")";
      break;
  }
  Notice(line);
  Finish(StatusERR, kErrorLost);
  // Set only where the drive still counts as present; the next command clears it.
  lost_ = true;
}

void BlockCommandPortBus::EndTransfer(Drive& drive, const Stop& stop, uint64_t lba,
                                      uint32_t count) {
  // The count is cut to the register's width, so 256 sectors left show as 00h in a 28-bit command.
  const auto setCount = [this](uint32_t left) {
    shown_.Count = static_cast<uint8_t>(left);
    if (extended_) shown_.HobCount = static_cast<uint8_t>(left >> 8);
  };
  if (stop.Outcome == BlockOutcome::Done && !stop.OutOfRange) {
    if (count > 0) {
      // As a drive leaves them: the last sector moved, no sectors left.
      SetAddress(drive, lba + count - 1);
      setCount(0);
    }
    Finish(kReady);
    return;
  }
  // The registers name the first sector that did not move and how many are left from it: 8 sectors
  // from 1000 with 5 moved show 1005 and 3.
  const uint64_t failing = lba + stop.Moved;
  if (count > 0) {
    SetAddress(drive, failing);
    setCount(count - stop.Moved);
  }
  if (stop.OutOfRange) {
    Finish(kFailed, ErrorIDNF);
    return;
  }
  const BlockResult& result = stop.Result;
  switch (stop.Outcome) {
    // Transfer has gone down to single sectors by now, so the address just set is that of the
    // sector that failed.
    case BlockOutcome::MediumError:
      Finish(kFailed, ErrorUNC);
      return;
    case BlockOutcome::Refused:
      Refuse("The reader refused " + Named(written_.Command) + ": " + result.Detail);
      return;
    case BlockOutcome::NotReady:
      GoneAway(drive, "There is no card in the reader (" + result.Detail +
                          "): nothing more is sent to it");
      return;
    case BlockOutcome::Gone:
      GoneAway(drive, "The reader is gone (" + result.Detail + "): nothing more is sent to it");
      return;
    case BlockOutcome::Lost:
    // Move never returns Changed, but a flush calls the device directly and can bring it here.
    case BlockOutcome::Changed:
    case BlockOutcome::Done:
      ShowLost(drive, result, failing);
      return;
  }
}
