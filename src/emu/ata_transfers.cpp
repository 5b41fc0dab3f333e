// The commands that address sectors: reads, verify, writes, format, erase
// and translate, sector by sector as a real drive runs them.
#include <algorithm>
#include <cstring>

#include "emu/ata_device.h"
#include "standard/ata_codes.h"
#include "standard/task_file.h"

namespace {
constexpr uint8_t kFormatFill = 0x00;
constexpr uint8_t kEraseFill = 0xFF;  // the erased state of flash

uint32_t SectorCount(uint8_t registerValue) { return registerValue == 0 ? 256 : registerValue; }
}  // namespace

uint32_t AtaDevice::CountRegister() const {
  if (extended_) {
    const uint32_t count = static_cast<uint32_t>(tf_.HobCount) << 8 | tf_.Count;
    return count == 0 ? 65536 : count;
  }
  return SectorCount(tf_.Count);
}

void AtaDevice::SetCountRegister(uint32_t left) {
  tf_.Count = static_cast<uint8_t>(left);
  if (extended_) tf_.HobCount = static_cast<uint8_t>(left >> 8);
}

bool AtaDevice::AddressToLba(uint64_t& lba) const {
  if (extended_) {
    lba = Lba48Of(tf_);
    return lba < lbaSectors_;
  }
  if (tf_.Device & kDeviceLba) {
    // A 28-bit command reaches the sectors words 60-61 give, at most
    // 0FFFFFFFh of them: LBA 0FFFFFFFh is one past, as on a card whose
    // sectors go on beyond it by the 48-bit commands only.
    lba = Lba28Of(tf_);
    return lba < std::min<uint64_t>(lbaSectors_, kLba28Limit);
  }
  const uint32_t cylinder = static_cast<uint32_t>(tf_.CylinderHigh << 8 | tf_.CylinderLow);
  const uint32_t head = tf_.Device & 0x0F;
  const uint32_t heads = static_cast<uint32_t>(current_.Heads);
  const uint32_t sectors = static_cast<uint32_t>(current_.Sectors);
  if (tf_.Sector == 0 || tf_.Sector > sectors || head >= heads ||
      cylinder >= static_cast<uint32_t>(current_.Cylinders)) {
    return false;
  }
  lba = (cylinder * heads + head) * sectors + tf_.Sector - 1;
  return true;
}

void AtaDevice::AdvanceAddress() {
  if (extended_) {
    SetLba48(tf_, Lba48Of(tf_) + 1);
    return;
  }
  if (tf_.Device & kDeviceLba) {
    SetLba28(tf_, Lba28Of(tf_) + 1);
    return;
  }
  uint32_t head = tf_.Device & 0x0F;
  uint32_t cylinder = static_cast<uint32_t>(tf_.CylinderHigh << 8 | tf_.CylinderLow);
  // Counted beyond 8 bits, so that sector 255 of a 255-sector track is
  // followed by sector 1 of the next head.
  const uint32_t sector = tf_.Sector + 1u;
  tf_.Sector = static_cast<uint8_t>(sector);
  if (sector > static_cast<uint32_t>(current_.Sectors)) {
    tf_.Sector = 1;
    if (++head >= static_cast<uint32_t>(current_.Heads)) {
      head = 0;
      ++cylinder;
    }
  }
  tf_.CylinderLow = static_cast<uint8_t>(cylinder);
  tf_.CylinderHigh = static_cast<uint8_t>(cylinder >> 8);
  tf_.Device = static_cast<uint8_t>((tf_.Device & 0xF0) | (head & 0x0F));
}

// The task file always names the sector being worked on; after the last
// one it still names that sector, and after a failure the failing one.
bool AtaDevice::NextSector(uint64_t& lba) {
  if (addressUsed_) AdvanceAddress();
  addressUsed_ = true;
  if (!AddressToLba(lba) || (!faults_.ReadClean(lba) && faults_.Idnf.count(lba) != 0)) {
    pendingError_ = ErrorIDNF;
    pendingExtended_ = kExtendedInvalidAddress;
    return false;
  }
  return true;
}

bool AtaDevice::ReadableSector(uint64_t lba) {
  if (faults_.ReadClean(lba)) [[likely]]
    return true;
  faults_.TakeAccessTime(lba);
  if (faults_.Unc.count(lba) != 0 || faults_.Fake.Fails(lba) || faults_.TakeOnce(lba)) {
    pendingError_ = ErrorUNC;
    pendingExtended_ = kExtendedUncorrectable;
    return false;
  }
  if (faults_.Amnf.count(lba) != 0) {
    pendingError_ = ErrorAMNF;
    pendingExtended_ = kExtendedInvalidAddress;
    return false;
  }
  return true;
}

bool AtaDevice::WritableSector(uint64_t lba) {
  faults_.TakeAccessTime(lba);
  if (faults_.WriteFail.count(lba) != 0 || faults_.Fake.Fails(lba)) {
    pendingError_ = ErrorABRT;
    pendingExtended_ = kExtendedWriteFailed;
    return false;
  }
  return true;
}

// A sector the drive accepts is in the image file before the drive reports
// it written; a rewritten sector is readable again.
bool AtaDevice::StoreSectors(uint64_t lba, uint32_t count, const uint8_t* data) {
  if (!faults_.LostWrite.empty() || faults_.Fake.Active()) [[unlikely]]
    return StoreSectorsLosingSome(lba, count, data);
  if (!image_->Write(lba, count, data)) {
    pendingError_ = ErrorABRT;
    pendingExtended_ = kExtendedWriteFailed;
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    faults_.Unc.erase(lba + i);
    faults_.Amnf.erase(lba + i);
    if (!faults_.Once.empty()) [[unlikely]]
      faults_.Once.erase(lba + i);
  }
  writeCounts_.Add(lba, count);
  return true;
}

// Sectors of a lost-write fault keep what they held, and their faults; a
// counterfeit card's medium or a write cache takes the others.
bool AtaDevice::StoreSectorsLosingSome(uint64_t lba, uint32_t count, const uint8_t* data) {
  for (uint32_t i = 0; i < count; ++i) {
    if (faults_.LostWrite.count(lba + i) != 0) continue;
    const uint8_t* sector = data + static_cast<size_t>(i) * 512;
    if (!(faults_.Fake.Active() ? faults_.Fake.Write(*image_, lba + i, 1, sector)
                                : image_->Write(lba + i, 1, sector))) {
      pendingError_ = ErrorABRT;
      pendingExtended_ = kExtendedWriteFailed;
      return false;
    }
    faults_.Unc.erase(lba + i);
    faults_.Amnf.erase(lba + i);
    faults_.Once.erase(lba + i);
    writeCounts_.Add(lba + i, 1);
  }
  return true;
}

bool AtaDevice::CommitGathered() {
  const uint32_t count = gatheredCount_;
  gatheredCount_ = 0;
  return count == 0 || StoreSectors(gatheredFirst_, count, buffer_.data());
}

bool AtaDevice::MediumReadable(uint64_t lba, uint32_t left) {
  if (aheadCount_ != 0 && lba == aheadFirst_) {
    ++aheadFirst_;
    --aheadCount_;
    return true;
  }
  // The rest of this command, or a piece ahead when the host verifies
  // sector by sector (the surface test). 32 KB pieces stay in the
  // processor's cache, which makes them faster to copy than larger ones.
  constexpr uint32_t kWalkPiece = 64;
  uint32_t piece = left > 1 ? std::min(left, kMaxBlockSectors) : kWalkPiece;
  if (piece > image_->TotalSectors() - lba)
    piece = static_cast<uint32_t>(image_->TotalSectors() - lba);
  // A verify moves no data, so the request buffer only catches what is read.
  aheadCount_ = 0;
  if (faults_.Fake.Active()) [[unlikely]]
    return faults_.Fake.Read(*image_, lba, 1, buffer_.data());
  if (lba - singlyFirst_ >= singlyCount_) {
    if (image_->Read(lba, piece, buffer_.data())) {
      aheadFirst_ = lba + 1;
      aheadCount_ = piece - 1;
      return true;
    }
    // Some sector of the piece is unreadable: its sectors are read one by
    // one, so that each decides for itself.
    singlyFirst_ = lba;
    singlyCount_ = piece;
  }
  return image_->Read(lba, 1, buffer_.data());
}

void AtaDevice::StartRead(uint32_t sectorsPerBlock) {
  remaining_ = CountRegister();
  blockSectors_ = sectorsPerBlock;
  ReadNextBlock();
}

// One data request per block; the last block is short when fewer sectors
// remain. A failing sector ends the block before it. READ SECTORS delivers
// the good sectors, then shows the error. A READ MULTIPLE block that holds a
// failing sector is announced with the error, ERR with its data request, as
// real drives do: a host that checks the status before the block never takes
// a block with sectors missing; one that reads on gets the good sectors.
void AtaDevice::ReadNextBlock() {
  const uint32_t want = remaining_ < blockSectors_ ? remaining_ : blockSectors_;
  uint64_t first = 0;
  uint32_t good = 0;
  for (uint64_t lba = 0; good < want; ++good) {
    if (!NextSector(lba) || !ReadableSector(lba)) break;
    if (good == 0) first = lba;
  }
  uint32_t offset = 0;
  if (good > 0 && !LoadSectors(first, good, offset)) {
    good = 0;
    pendingError_ = ErrorUNC;
    pendingExtended_ = kExtendedUncorrectable;
  }
  if (good == 0) {
    Fail(pendingError_, pendingExtended_);
    return;
  }
  remaining_ -= good;
  SetCountRegister(remaining_);
  StartDataIn(offset, good * 512);
  if (pendingError_ != 0 && multiple_) {
    error_ = pendingError_;
    status_ |= StatusERR;
  }
}

bool AtaDevice::LoadSectors(uint64_t first, uint32_t count, uint32_t& offset) {
  if (windowCount_ == 0 || first < windowFirst_ || first + count > windowFirst_ + windowCount_) {
    uint32_t fetch = remaining_ < kMaxBlockSectors ? remaining_ : kMaxBlockSectors;
    if (fetch > image_->TotalSectors() - first)
      fetch = static_cast<uint32_t>(image_->TotalSectors() - first);
    if (fetch < count) fetch = count;
    windowCount_ = 0;
    if (!(faults_.Fake.Active() ? faults_.Fake.Read(*image_, first, fetch, buffer_.data())
                                : image_->Read(first, fetch, buffer_.data())))
      return false;
    windowFirst_ = first;
    windowCount_ = fetch;
  }
  offset = static_cast<uint32_t>(first - windowFirst_) * 512;
  return true;
}

// The drive reads every sector it verifies; one the image cannot give is
// uncorrectable.
void AtaDevice::Verify() {
  const uint32_t count = CountRegister();
  if (VerifyCleanRun(count)) {
    addressUsed_ = true;
    Finish();
    return;
  }
  for (uint32_t left = count; left > 0; --left) {
    uint64_t lba = 0;
    if (!NextSector(lba) || !ReadableSector(lba)) {
      Fail(pendingError_, pendingExtended_);
      return;
    }
    if (!MediumReadable(lba, left)) {
      Fail(ErrorUNC, kExtendedUncorrectable);
      return;
    }
    SetCountRegister(left - 1);
  }
  Finish();
}

// A verify of several sectors that meets no fault of the plan is done as a
// range: one look at the plan, the sectors read from the image in pieces, and
// the task file left naming the last sector with a count of 0, as the walk
// sector by sector leaves it. Anything else (a fault, a sector the image
// cannot give, an address beyond the drive's reach) goes sector by sector,
// which decides each: nothing is changed here then.
bool AtaDevice::VerifyCleanRun(uint32_t count) {
  uint64_t first = 0;
  if (count < 2 || !AddressToLba(first)) return false;
  const bool chs = !extended_ && (tf_.Device & kDeviceLba) == 0;
  const uint64_t heads = static_cast<uint64_t>(current_.Heads),
                 sectors = static_cast<uint64_t>(current_.Sectors);
  const uint64_t reach = extended_ ? lbaSectors_
                         : chs     ? static_cast<uint64_t>(current_.Cylinders) * heads * sectors
                                   : std::min<uint64_t>(lbaSectors_, kLba28Limit);
  const uint64_t end = first + count;
  if (end > reach || end > image_->TotalSectors() || faults_.ReadFaultFrom(first) < end)
    return false;
  for (uint64_t lba = first; lba < end;) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(end - lba, kMaxBlockSectors));
    if (!image_->Read(lba, piece, buffer_.data())) return false;
    lba += piece;
  }
  const uint64_t last = end - 1;
  if (extended_) {
    SetLba48(tf_, last);
  } else if (!chs) {
    SetLba28(tf_, static_cast<uint32_t>(last));
  } else {
    const uint64_t cylinder = last / (heads * sectors);
    tf_.CylinderLow = static_cast<uint8_t>(cylinder);
    tf_.CylinderHigh = static_cast<uint8_t>(cylinder >> 8);
    tf_.Device = static_cast<uint8_t>((tf_.Device & 0xF0) | ((last / sectors) % heads));
    tf_.Sector = static_cast<uint8_t>(last % sectors + 1);
  }
  SetCountRegister(0);
  return true;
}

void AtaDevice::StartWrite(uint32_t sectorsPerBlock) {
  remaining_ = CountRegister();
  blockSectors_ = sectorsPerBlock;
  StartDataOut(std::min(remaining_, blockSectors_));
}

// The sectors of a WRITE gather in the buffer and go to the image with one
// write when the command ends, before its status shows it done or failed.
// A block of WRITE MULTIPLE is taken sector by sector: the sectors before a
// failing one are written, and the error shows after the block.
void AtaDevice::WriteReceived() {
  const uint32_t received = std::min(remaining_, blockSectors_);
  for (uint32_t i = 0; i < received; ++i) {
    uint64_t lba = 0;
    if (!NextSector(lba) || !WritableSector(lba)) {
      // The sectors before this one were accepted: they are written first.
      const uint8_t error = pendingError_, extended = pendingExtended_;
      if (CommitGathered()) {
        Fail(error, extended, error == ErrorABRT);
      } else {
        Fail(ErrorABRT, kExtendedWriteFailed, true);
      }
      return;
    }
    if (gatheredCount_ != 0 && lba != gatheredFirst_ + gatheredCount_) {
      // Not next to the others: those go first, this one starts a new run
      // with the rest of its block.
      const uint32_t count = gatheredCount_;
      if (!CommitGathered()) {
        Fail(ErrorABRT, kExtendedWriteFailed, true);
        return;
      }
      std::memmove(buffer_.data(), buffer_.data() + count * 512, (received - i) * 512);
    }
    if (gatheredCount_ == 0) gatheredFirst_ = lba;
    ++gatheredCount_;
    SetCountRegister(--remaining_);
  }
  const uint32_t next = std::min(remaining_, blockSectors_);
  // A buffer that cannot take the next block goes to the image before it
  // comes in.
  if (remaining_ != 0 && gatheredCount_ + next > kMaxBlockSectors && !CommitGathered()) {
    Fail(ErrorABRT, kExtendedWriteFailed, true);
  } else if (remaining_ != 0) {
    StartDataOut(next);
  } else if (CommitGathered()) {
    Finish();
  } else {
    Fail(ErrorABRT, kExtendedWriteFailed, true);
  }
}

// One sector of data (the interleave table) formats the whole track named
// by the cylinder and head registers: its sectors are filled with zeros.
void AtaDevice::FormatReceived() {
  const uint32_t cylinder = static_cast<uint32_t>(tf_.CylinderHigh << 8 | tf_.CylinderLow);
  const uint32_t head = tf_.Device & 0x0F;
  if (cylinder >= static_cast<uint32_t>(current_.Cylinders) ||
      head >= static_cast<uint32_t>(current_.Heads)) {
    Fail(ErrorIDNF, kExtendedInvalidAddress);
    return;
  }
  const uint32_t sectors = static_cast<uint32_t>(current_.Sectors);
  const uint32_t first = (cylinder * static_cast<uint32_t>(current_.Heads) + head) * sectors;
  for (uint32_t lba = first; lba < first + sectors; ++lba) {
    if (faults_.Idnf.count(lba) != 0) {
      Fail(ErrorIDNF, kExtendedInvalidAddress);
      return;
    }
    if (!WritableSector(lba)) {
      Fail(pendingError_, pendingExtended_, true);
      return;
    }
  }
  std::memset(buffer_.data(), kFormatFill, sectors * 512);
  if (!StoreSectors(first, sectors, buffer_.data())) {
    Fail(pendingError_, pendingExtended_, true);
    return;
  }
  Finish();
}

// The sectors up to a failing one are erased with one write.
void AtaDevice::Erase() {
  uint64_t first = 0;
  uint32_t good = 0;
  bool failed = false;
  for (uint32_t left = SectorCount(tf_.Count); left > 0; --left) {
    uint64_t lba = 0;
    if (!NextSector(lba) || !WritableSector(lba)) {
      failed = true;
      break;
    }
    if (good == 0) first = lba;
    ++good;
    tf_.Count = static_cast<uint8_t>(left - 1);
  }
  std::memset(buffer_.data(), kEraseFill, good * 512);
  if (good != 0 && !StoreSectors(first, good, buffer_.data())) failed = true;
  if (failed) {
    Fail(pendingError_, pendingExtended_, pendingError_ == ErrorABRT);
  } else {
    Finish();
  }
}

void AtaDevice::StartTranslate() {
  remaining_ = SectorCount(tf_.Count);
  TranslateNext();
}

// The translation record of a CompactFlash card: cylinder (high byte
// first) in bytes 0-1, head, sector, the LBA in bytes 4-6 and the sector's
// write count in bytes 24-26, both most significant byte first; the rest is
// zero. A count too large for three bytes stays at FFFFFFh.
void AtaDevice::TranslateNext() {
  uint64_t lba = 0;
  if (!NextSector(lba)) {
    Fail(pendingError_, pendingExtended_);
    return;
  }
  uint8_t* record = buffer_.data();
  std::memset(record, 0, 512);
  record[0] = tf_.CylinderHigh;
  record[1] = tf_.CylinderLow;
  record[2] = static_cast<uint8_t>(tf_.Device & 0x0F);
  record[3] = tf_.Sector;
  const uint32_t writes = std::min<uint32_t>(WriteCount(lba), 0xFFFFFF);
  for (int i = 0; i < 3; ++i) {
    record[4 + i] = static_cast<uint8_t>(lba >> (16 - 8 * i));
    record[24 + i] = static_cast<uint8_t>(writes >> (16 - 8 * i));
  }
  --remaining_;
  tf_.Count = static_cast<uint8_t>(remaining_);
  StartDataIn(0, 512);
}

void AtaDevice::DataInDone() {
  if (pendingError_ != 0) {
    Fail(pendingError_, pendingExtended_);
  } else if (remaining_ == 0 || row_ == nullptr || row_->AfterData == nullptr) {
    Finish();
  } else {
    row_->AfterData(*this);
  }
}

uint16_t AtaDevice::LastWordOfRequest(uint16_t word) {
  DataInDone();
  return word;
}

void AtaDevice::DataOutDone() {
  if (row_ != nullptr && row_->AfterData != nullptr) {
    row_->AfterData(*this);
  } else {
    Finish();
  }
}
